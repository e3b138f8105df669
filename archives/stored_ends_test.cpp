// A stored entry of every kind (and a file of a FAT image) can be read
// from its end (ReadAt) before it is read through, as a named file can:
// the bytes it gives are those the entry's stream ends with. A compressed
// entry cannot.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archives/archive.h"
#include "archives/decoder_test_support.h"
#include "tests/support/temp_dir.h"

namespace mview::archives {
namespace {

using namespace testing_archives;

// Each entry's name: whether its end could be read, and whether those
// bytes were the last of its stream (read after, the CRC holding).
struct End {
  bool read_at = false;
  bool matches = false;
};

std::map<std::string, End> EndsOf(const std::string& data) {
  std::map<std::string, End> ends;
  auto bytes = NewMemoryBytes(data);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Probe probe{all.first(std::min(all.size(), kProbeHeadSize)),
              all.last(std::min(all.size(), kProbeTailSize)), data.size(), bytes.get()};
  const ContainerKind* kind = RecogniseContainer(probe);
  if (kind == nullptr) return ends;
  Refusal refusal;
  auto container = kind->open(*bytes, refusal);
  if (!container) return ends;
  Entry entry;
  while (container->Next(entry).what == SourceRead::kData) {
    if (entry.flags & (entry_flag::kDirectory | entry_flag::kVolumeLabel)) continue;
    OpenedEntry opened = container->Open(entry);
    if (!opened.source) continue;
    End& end = ends[entry.name];
    const uint64_t size = opened.source->Size().value_or(0);
    const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 200));
    std::string at_end(tail, '\0');
    end.read_at = size > 0 && opened.source->ReadAt(size - tail, reinterpret_cast<uint8_t*>(at_end.data()), tail);
    // Past the end, never.
    uint8_t byte;
    EXPECT_FALSE(opened.source->ReadAt(size, &byte, 1)) << entry.name;
    const Drained drained = Drain(*opened.source);
    EXPECT_EQ(drained.last, SourceRead::kEnd) << entry.name;
    end.matches = drained.bytes.size() == size && drained.bytes.substr(size - tail) == at_end;
  }
  return ends;
}

void ExpectEnds(const std::string& archive, const std::map<std::string, bool>& stored) {
  SCOPED_TRACE(archive);
  const std::map<std::string, End> ends = EndsOf(ReadWhole(archive));
  ASSERT_EQ(ends.size(), stored.size());
  for (const auto& [name, is_stored] : stored) {
    ASSERT_TRUE(ends.count(name)) << name;
    EXPECT_EQ(ends.at(name).read_at, is_stored) << name;
    if (is_stored) {
      EXPECT_TRUE(ends.at(name).matches) << name;
    }
  }
}

// The shared fixtures: LZH's three stored methods (lh0, lz4, pm0) beside
// compressed ones, and ARC's and ZOO's stored entries among their methods.
TEST(StoredEnds, FixturesStoredEntriesAreReadFromTheirEnd) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  ExpectEnds(FixturePath("lha213-subdir.lzh"), {{"SUBDIR/SUBDIR2/HELLO.TXT", true}});
  ExpectEnds(FixturePath("lha_os2_208-lfn.lzh"), {{"Long Filename.txt", true}});
  ExpectEnds(FixturePath("larc333-lz4.lzs"), {{"GPL-2.GZ", true}});
  ExpectEnds(FixturePath("pmarc124-pm0.pma"), {{"GPL-2.GZ", true}});
  ExpectEnds(FixturePath("lha213-lh5.lzh"), {{"GPL-2", false}});
  ExpectEnds(FixturePath("lha_amiga_212-lh1.lzh"), {{"gpl-2", false}});
  ExpectEnds(FixturePath("pmarc124-pm1.pma"), {{"COPYING.TXT", false}});
  ExpectEnds(FixturePath("five-methods.arc"), {{"CRUNCHED.TXT", false},
                                               {"PACKED.DAT", false},
                                               {"SQUASHED.TXT", false},
                                               {"SQUEEZED.TXT", false},
                                               {"STORED.BIN", true}});
  ExpectEnds(FixturePath("mixed.zoo"), {{"STORED.TXT", true},
                                        {"LZW.TXT", false},
                                        {"LZWBIG.DOC", false},
                                        {"LH5.TXT", false}});
}

// Archives made here: arj's method 0 against its method 1, arc storing
// what does not pack.
TEST(StoredEnds, ArjAndArcStoredEntriesAreReadFromTheirEnd) {
  ScopedTempDir dir;
  std::string noise;
  uint32_t x = 7;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  dir.Write("TEXT.TXT", SampleText(20000, 3));
  dir.Write("NOISE.BIN", noise);
  ASSERT_EQ(RunIn(dir.path(), "arj a -y -m0 S.ARJ TEXT.TXT NOISE.BIN >/dev/null"), 0);
  ASSERT_EQ(RunIn(dir.path(), "arj a -y -m1 P.ARJ TEXT.TXT >/dev/null"), 0);
  ASSERT_EQ(RunIn(dir.path(), "arc a X.ARC TEXT.TXT NOISE.BIN >/dev/null"), 0);
  ExpectEnds(dir.path() + "/S.ARJ", {{"TEXT.TXT", true}, {"NOISE.BIN", true}});
  ExpectEnds(dir.path() + "/P.ARJ", {{"TEXT.TXT", false}});
  ExpectEnds(dir.path() + "/X.ARC", {{"TEXT.TXT", false}, {"NOISE.BIN", true}});
}

// A file on a FAT image lies as it is, cluster by cluster: one whose
// chain is broken up (its first cluster freed by another file) too.
TEST(StoredEnds, FatFilesAreReadFromTheirEnd) {
  ScopedTempDir dir;
  dir.Write("ONE.TXT", "one\r\n");
  dir.Write("TWO.TXT", "two\r\n");
  dir.Write("BIG.TXT", SampleText(20000, 5));
  ASSERT_EQ(RunIn(dir.path(), "export MTOOLS_SKIP_CHECK=1; mkfs.fat -C fd.img 1440 >/dev/null && "
                              "mcopy -i fd.img ONE.TXT TWO.TXT :: && mdel -i fd.img ::ONE.TXT && "
                              "mcopy -i fd.img BIG.TXT ::"),
            0);
  ExpectEnds(dir.path() + "/fd.img", {{"TWO.TXT", true}, {"BIG.TXT", true}});
}

}  // namespace
}  // namespace mview::archives

// The containers of legacy_kinds.h, recognised through the registry and
// read entry by entry, against fixtures by name, size and CRC-32: the
// shared fixtures (ARC and ZOO from test-only encoders and arc 5.21q's
// streams) and archives made here by Debian's arj and arc.
#include "archives/legacy_kinds.h"

#include <gtest/gtest.h>

#include <vector>

#include "archives/decoder_test_support.h"
#include "tests/support/temp_dir.h"

namespace mview::archives {
namespace {

using namespace testing_archives;

struct Read {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;
  SourceRead last = SourceRead::kEnd;
  RefusalKind refusal = RefusalKind::kNone;
  std::optional<uint8_t> attributes;
  uint32_t flags = 0;
  std::string bytes;
};

struct Listing {
  const ContainerKind* kind = nullptr;
  std::vector<Read> entries;
  SourceRead end = SourceRead::kEnd;
};

Listing ReadArchive(const std::string& data, size_t piece = 4096) {
  Listing listing;
  auto bytes = NewMemoryBytes(data);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Probe probe;
  probe.head = all.first(std::min(all.size(), kProbeHeadSize));
  probe.tail = all.last(std::min(all.size(), kProbeTailSize));
  probe.size = data.size();
  probe.bytes = bytes.get();
  listing.kind = RecogniseContainer(probe);
  if (listing.kind == nullptr) return listing;
  Refusal refusal;
  auto container = listing.kind->open(*bytes, refusal);
  if (!container) {
    listing.end = SourceRead::kDamaged;
    return listing;
  }
  Entry entry;
  for (int guard = 0; guard < 100000; ++guard) {
    SourceResult r = container->Next(entry);
    if (r.what != SourceRead::kData) {
      listing.end = r.what;
      break;
    }
    Read read;
    read.name = entry.name;
    read.attributes = entry.dos_attributes;
    read.flags = entry.flags;
    if (!(entry.flags & entry_flag::kDirectory)) {
      OpenedEntry opened = container->Open(entry);
      read.refusal = opened.refusal.kind;
      if (opened.source) {
        Drained d = Drain(*opened.source, piece);
        read.size = d.bytes.size();
        read.crc = Crc(d.bytes);
        read.last = d.last;
        read.bytes = std::move(d.bytes);
      }
    }
    listing.entries.push_back(std::move(read));
  }
  return listing;
}

struct Expected {
  const char* name;
  uint64_t size;
  uint32_t crc;
};

void ExpectEntries(const Listing& listing, const char* kind, std::vector<Expected> expected) {
  ASSERT_NE(listing.kind, nullptr);
  EXPECT_STREQ(listing.kind->name, kind);
  EXPECT_EQ(listing.end, SourceRead::kEnd);
  ASSERT_EQ(listing.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Read& r = listing.entries[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, expected[i].name);
    EXPECT_EQ(r.refusal, RefusalKind::kNone);
    EXPECT_EQ(r.last, SourceRead::kEnd);
    EXPECT_EQ(r.size, expected[i].size);
    EXPECT_EQ(r.crc, expected[i].crc);
  }
}

// Sizes and CRCs as the fixtures' README gives them.
TEST(LegacyKinds, SharedArcAndZooFixturesDecodeToTheirCrcs) {
  for (size_t piece : {size_t{1}, size_t{4096}}) {
    ExpectEntries(ReadArchive(ReadWhole(FixturePath("five-methods.arc")), piece), "ARC",
                  {{"CRUNCHED.TXT", 1306, 0xb42e7c50},
                   {"PACKED.DAT", 1938, 0x36984055},
                   {"SQUASHED.TXT", 1337, 0xc7230ea3},
                   {"SQUEEZED.TXT", 1185, 0x970945b4},
                   {"STORED.BIN", 500, 0x05557a89}});
    ExpectEntries(ReadArchive(ReadWhole(FixturePath("mixed.zoo")), piece), "ZOO",
                  {{"STORED.TXT", 269, 0xea628dd9},
                   {"LZW.TXT", 1107, 0xf11bd2e4},
                   {"LZWBIG.DOC", 40000, 0xa77e9545},
                   {"LH5.TXT", 1108, 0xc2baabbd}});
  }
}

struct Sample {
  const char* name;
  std::string bytes;
};

std::vector<Sample> Samples() {
  std::string runs = std::string(500, 'A') + std::string(30, '\x90') + "xyz" + std::string(300, 'B');
  std::string noise;
  uint32_t x = 5;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return {{"TEXT.TXT", SampleText(150000, 1)}, {"NOISE.BIN", noise}, {"RUNS.DAT", runs},
          {"SMALL.TXT", "hello\r\n"}};
}

void ExpectSamples(const Listing& listing, const char* kind, const std::vector<Sample>& samples) {
  ASSERT_NE(listing.kind, nullptr);
  EXPECT_STREQ(listing.kind->name, kind);
  EXPECT_EQ(listing.end, SourceRead::kEnd);
  ASSERT_EQ(listing.entries.size(), samples.size());
  for (const Sample& s : samples) {
    bool found = false;
    for (const Read& r : listing.entries) {
      if (r.name != s.name) continue;
      found = true;
      EXPECT_EQ(r.last, SourceRead::kEnd) << s.name;
      EXPECT_TRUE(r.bytes == s.bytes) << s.name << ": " << r.bytes.size() << " bytes";
    }
    EXPECT_TRUE(found) << s.name;
  }
}

// arj writes methods 0 to 4; the DOS attribute byte is kept only when the
// host is DOS, and arj on Linux says UNIX.
TEST(LegacyKinds, ArjMethodsZeroToFourFromArj) {
  ScopedTempDir dir;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) dir.Write(s.name, s.bytes);
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    std::string name = "M" + std::to_string(method) + ".ARJ";
    ASSERT_EQ(RunIn(dir.path(), "arj a -y -m" + std::to_string(method) + " " + name +
                                    " TEXT.TXT NOISE.BIN RUNS.DAT SMALL.TXT"),
              0);
    std::string arj = ReadWhole(dir.path() + "/" + name);
    ExpectSamples(ReadArchive(arj, 777), "ARJ", samples);
  }
}

// arc 5.21q stores, packs and crunches as it judges best, and squashes
// when asked.
TEST(LegacyKinds, ArcStoreCrunchAndSquashFromArc) {
  ScopedTempDir dir;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) dir.Write(s.name, s.bytes);
  for (const char* command : {"a", "aq"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(RunIn(dir.path(), std::string("rm -f X.ARC && arc ") + command +
                                    " X.ARC TEXT.TXT NOISE.BIN RUNS.DAT SMALL.TXT"),
              0);
    ExpectSamples(ReadArchive(ReadWhole(dir.path() + "/X.ARC"), 1000), "ARC", samples);
  }
}

// Every archive cut at many lengths and changed at random: the listing and
// every entry end, the entries with no more than their declared bytes and
// what they gave a prefix of the whole entry when they end damaged.
TEST(LegacyKinds, CutAndChangedArchivesEndCleanly) {
  ScopedTempDir dir;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) dir.Write(s.name, s.bytes);
  ASSERT_EQ(RunIn(dir.path(), "arj a -y -m1 A1.ARJ TEXT.TXT RUNS.DAT && arj a -y -m4 A4.ARJ TEXT.TXT RUNS.DAT && arc a X.ARC TEXT.TXT RUNS.DAT && arc aq Q.ARC TEXT.TXT"), 0);
  std::vector<std::string> archives = {
      ReadWhole(FixturePath("five-methods.arc")), ReadWhole(FixturePath("mixed.zoo")),
      ReadWhole(dir.path() + "/A1.ARJ"), ReadWhole(dir.path() + "/A4.ARJ"),
      ReadWhole(dir.path() + "/X.ARC"), ReadWhole(dir.path() + "/Q.ARC")};
  uint32_t x = 3;
  for (const std::string& whole : archives) {
    Listing good = ReadArchive(whole);
    size_t step = std::max<size_t>(1, whole.size() / 61);
    for (size_t cut = 0; cut < whole.size(); cut += step) {
      Listing l = ReadArchive(whole.substr(0, cut));
      for (const Read& r : l.entries) {
        for (const Read& g : good.entries) {
          if (g.name == r.name && r.last != SourceRead::kEnd) {
            EXPECT_EQ(g.bytes.compare(0, r.bytes.size(), r.bytes), 0) << r.name << " cut " << cut;
          }
        }
      }
    }
    for (int round = 0; round < 40; ++round) {
      std::string changed = whole;
      for (int k = 0; k < 4; ++k) {
        x = x * 1103515245u + 12345u;
        changed[(x >> 8) % changed.size()] ^= static_cast<char>(1 + (x >> 24) % 255);
      }
      Listing l = ReadArchive(changed);
      for (const Read& r : l.entries) EXPECT_NE(r.last, SourceRead::kNotYet);
    }
  }
}

}  // namespace
}  // namespace mview::archives

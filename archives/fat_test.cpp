// FAT12 and FAT16 images made by mkfs.fat and filled by mtools: a raw
// floppy image and a disk image whose MBR holds a FAT16 partition.
#include <gtest/gtest.h>

#include <algorithm>

#include "archives/decoder_test_support.h"
#include "archives/legacy_kinds.h"
#include "tests/support/temp_dir.h"

namespace mview::archives {
namespace {

using namespace testing_archives;

// One listed entry, copied out of the container so that it can be examined after container and
// image bytes are gone. Folders and labels are never opened, so their `bytes` stays empty and
// `last` stays kEnd.
struct Got {
  std::string name;
  NameCoding coding;
  std::optional<uint8_t> attributes;
  uint32_t flags;
  std::string bytes;
  SourceRead last = SourceRead::kEnd;
};

// Takes an image through recognition, opening and listing, draining each file before the next call
// to Next. An image that is not recognised or is refused gives an empty list; `kind_name` tells
// the two apart, being "" for the first.
std::vector<Got> ReadImage(const std::string& data, const char** kind_name = nullptr) {
  std::vector<Got> got;
  auto bytes = NewMemoryBytes(data);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // For a small image head and tail overlap. The last field matters for an MBR image: FindVolume
  // reads the partition's boot sector through it, and RecogniseFat gives up when it is null.
  Probe probe{all.first(std::min(all.size(), kProbeHeadSize)),
              all.last(std::min(all.size(), kProbeTailSize)), data.size(), bytes.get()};
  const ContainerKind* kind = RecogniseContainer(probe);
  if (kind_name) *kind_name = kind ? kind->name : "";
  if (!kind) return got;
  Refusal refusal;
  auto container = kind->open(*bytes, refusal);
  if (!container) return got;
  Entry e;
  // End and damage both stop the walk, so a damaged image gives a shorter list. The guard bounds a
  // walk that would not end.
  for (int guard = 0; guard < 10000 && container->Next(e).what == SourceRead::kData; ++guard) {
    Got g{e.name, e.coding, e.dos_attributes, e.flags, "", SourceRead::kEnd};
    if (!(e.flags & (entry_flag::kDirectory | entry_flag::kVolumeLabel))) {
      OpenedEntry o = container->Open(e);
      if (o.source) {
        Drained d = Drain(*o.source, 1000);
        g.bytes = d.bytes;
        g.last = d.last;
      }
    }
    got.push_back(std::move(g));
  }
  return got;
}

const Got* Find(const std::vector<Got>& got, const std::string& name) {
  for (const Got& g : got)
    if (g.name == name) return &g;
  return nullptr;
}

// A missing name gives got.size(), past every real index, so comparing with got.size() tests
// presence.
size_t IndexOf(const std::vector<Got>& got, const std::string& name) {
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].name == name) return i;
  return got.size();
}

class FatImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // With 512-byte sectors a cluster holds at most 128 * 512 = 65536 bytes, so 70000 bytes need
    // at least two and reading them must follow a FAT link.
    big_ = SampleText(70000, 4);
    dir_.Write("readme.txt", "hello\r\n");
    dir_.Write("UP.TXT", "upper\r\n");
    dir_.Write("Long File Name.txt", "long\r\n");
    dir_.Write("BIG.TXT", big_);
  }
  int Mtools(const std::string& commands) {
    return RunIn(dir_.path(), "export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0; " + commands);
  }
  void ExpectFiles(const std::vector<Got>& got) {
    const Got* readme = Find(got, "README.TXT");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->bytes, "hello\r\n");
    // kCodePage shows that no long name was gathered: the name is the stored 8.3 form, hence upper
    // case.
    EXPECT_EQ(readme->coding, NameCoding::kCodePage);
    const Got* up = Find(got, "UP.TXT");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->attributes, 0x23);  // archive, hidden, read-only
    const Got* long_name = Find(got, "Long File Name.txt");
    ASSERT_NE(long_name, nullptr);
    EXPECT_EQ(long_name->coding, NameCoding::kUtf8);
    EXPECT_EQ(long_name->bytes, "long\r\n");
    const Got* sub = Find(got, "SUB");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->flags & entry_flag::kDirectory);
    EXPECT_EQ(sub->attributes.value_or(0) & 0x10, 0x10);
    // The folder before what it holds, the deeper folder's files in it.
    EXPECT_LT(IndexOf(got, "SUB"), IndexOf(got, "SUB/INNER.TXT"));
    EXPECT_LT(IndexOf(got, "SUB/DEEP/BIG.TXT"), got.size());
    const Got* big = Find(got, "SUB/DEEP/BIG.TXT");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->last, SourceRead::kEnd);
    EXPECT_TRUE(big->bytes == big_);
  }

  ScopedTempDir dir_;
  std::string big_;
};

// IMG is a placeholder that With fills in. The order matters: folders are made before files go
// into them, and UP.TXT is copied before its attributes are set.
const char* kFill =
    "mcopy -i IMG readme.txt UP.TXT 'Long File Name.txt' :: && mmd -i IMG ::SUB ::SUB/DEEP && "
    "mcopy -i IMG UP.TXT ::SUB/INNER.TXT && mcopy -i IMG BIG.TXT ::SUB/DEEP/BIG.TXT && "
    "mattrib -i IMG +h +r ::UP.TXT && mlabel -i IMG ::MYDISK";

// Searches from the start after each replacement, so `image` must not itself contain "IMG" or the
// loop would never end.
std::string With(std::string commands, const std::string& image) {
  for (size_t at; (at = commands.find("IMG")) != std::string::npos;) commands.replace(at, 3, image);
  return commands;
}

TEST_F(FatImages, Fat12FloppyImage) {
  // 1440 KiB is 2880 sectors of 512 bytes, below the 4085 clusters where FAT16 begins, whatever
  // the cluster size.
  ASSERT_EQ(Mtools("mkfs.fat -C fd.img 1440 && " + With(kFill, "fd.img")), 0);
  const char* kind = nullptr;
  std::vector<Got> got = ReadImage(ReadWhole(dir_.path() + "/fd.img"), &kind);
  EXPECT_STREQ(kind, "FAT");
  ExpectFiles(got);
  bool label = false;
  for (const Got& g : got) label |= g.name == "MYDISK" && (g.flags & entry_flag::kVolumeLabel);
  EXPECT_TRUE(label);
}

// A disk image: an MBR whose first partition, at 1 MiB, is FAT16.
TEST_F(FatImages, Fat16PartitionBehindAnMbr) {
  // The offset counts 512-byte sectors: 2048 * 512 is 1 MiB, the same place mtools is given as
  // @@1M.
  ASSERT_EQ(Mtools("truncate -s 40M disk.img && mkfs.fat -F 16 --offset 2048 disk.img && " +
                   With(kFill, "disk.img@@1M")),
            0);
  std::string image = ReadWhole(dir_.path() + "/disk.img");
  ASSERT_EQ(image.size(), 40u << 20);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Sector 0 is still zeros here, so ReadGeometry rejects it as a volume and FindVolume goes on to
  // this first table entry, whose type must pass IsFatPartition.
  image[446 + 4] = 0x06;
  put32(446 + 8, 2048);
  put32(446 + 12, (40u << 20) / 512 - 2048);
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  const char* kind = nullptr;
  ExpectFiles(ReadImage(image, &kind));
  EXPECT_STREQ(kind, "FAT");
}

// Cut and changed images (the FAT, folders, chains): the walk ends, every
// file within its size.
TEST_F(FatImages, DamagedImagesEndCleanly) {
  ASSERT_EQ(Mtools("mkfs.fat -C fd.img 360 && " + With(kFill, "fd.img")), 0);
  std::string whole = ReadWhole(dir_.path() + "/fd.img");
  std::vector<Got> good = ReadImage(whole);
  ASSERT_FALSE(good.empty());
  for (size_t cut = 512; cut < whole.size(); cut += whole.size() / 37) {
    for (const Got& g : ReadImage(whole.substr(0, cut))) {
      if (const Got* w = Find(good, g.name)) {
        // What a cut image still yields must be a prefix of the good bytes; a longer result fails
        // too.
        EXPECT_EQ(w->bytes.compare(0, g.bytes.size(), g.bytes), 0);
      }
    }
  }
  // The fixed seed makes every run change the same bytes.
  uint32_t x = 11;
  for (int round = 0; round < 200; ++round) {
    std::string changed = whole;
    for (int k = 0; k < 8; ++k) {
      x = x * 1103515245u + 12345u;
      // Most changes in the first 16K: boot sector, FATs, root folder.
      size_t at = (x >> 8) % (round % 2 ? changed.size() : 16384);
      changed[at] = static_cast<char>(x >> 24);
    }
    for (const Got& g : ReadImage(changed)) EXPECT_LE(g.bytes.size(), 70000u);
  }
}

}  // namespace
}  // namespace mview::archives

// The ZIP methods of zip_legacy.h against fixtures by CRC and size: the
// shared fixtures (PKZIP's own implode; shrink, reduce and literal implode
// from a test-only encoder) and deflate64 made here by 7-Zip.
#include "archives/zip_legacy.h"

#include <gtest/gtest.h>

#include "archives/decoder_test_support.h"
#include "tests/support/temp_dir.h"

namespace mview::archives {
namespace {

using namespace testing_archives;

std::unique_ptr<ByteSource> Decoder(const ZipLocal& e, size_t piece = 1 << 20) {
  auto packed = MemorySource(e.data, piece);
  switch (e.method) {
    case 1: return NewShrinkDecoder(std::move(packed), e.size);
    case 2: case 3: case 4: case 5:
      return NewReduceDecoder(std::move(packed), e.size, e.method - 1);
    case 6: return NewImplodeDecoder(std::move(packed), e.size, e.flags);
    case 9: return NewDeflate64Decoder(std::move(packed), e.size);
  }
  return nullptr;
}

struct Expected {
  const char* fixture;
  const char* entry;
  uint16_t method;
  uint64_t size;
  uint32_t crc;
};

// Sizes and CRCs as the fixtures' README gives them.
const Expected kFixtures[] = {
    {"shrink.zip", "SHRINK.TXT", 1, 1010, 0xdabeced8},
    {"shrink.zip", "SHRINK.DOC", 1, 80000, 0x6d42affc},
    {"reduce.zip", "R1.TXT", 2, 907, 0xa544912b},
    {"reduce.zip", "R2.TXT", 3, 872, 0x0926d7b1},
    {"reduce.zip", "R3.TXT", 4, 901, 0xd265ee36},
    {"reduce.zip", "R4.TXT", 5, 854, 0xde6a866c},
    {"reduce.zip", "R4BIG.DOC", 5, 9000, 0x22a1e2b7},
    {"implode-literal.zip", "LIT4K.TXT", 6, 555, 0x7ca2da5e},
    {"implode-literal.zip", "LIT3T8K.TXT", 6, 534, 0x38cd2530},
    {"pr2949-implode.zip", "I.BIN", 6, 2048, 0x8314ddd9},
};

TEST(ZipLegacy, FixturesDecodeToTheirSizeAndCrcInAnyPieces) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  for (const Expected& x : kFixtures) {
    SCOPED_TRACE(std::string(x.fixture) + "/" + x.entry);
    std::string zip = ReadWhole(FixturePath(x.fixture));
    ASSERT_FALSE(zip.empty());
    bool found = false;
    for (const ZipLocal& e : ZipLocals(zip)) {
      if (e.name != x.entry) continue;
      found = true;
      ASSERT_EQ(e.method, x.method);
      EXPECT_EQ(e.crc, x.crc);
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        auto d = Decoder(e, piece == 1 ? 3 : 1 << 20);
        Drained out = Drain(*d, piece);
        EXPECT_EQ(out.last, SourceRead::kEnd);
        EXPECT_EQ(out.bytes.size(), x.size);
        EXPECT_EQ(Crc(out.bytes), x.crc);
      }
    }
    EXPECT_TRUE(found);
  }
}

// PKZIP 1.x's implode samples, checked against the bytes reference tools
// extracted.
TEST(ZipLegacy, PkzipImplodeSamplesEqualTheirExtractedFiles) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"pk-implode-a.zip", "pk-implode-b.zip"}) {
    std::string zip = ReadWhole(FixturePath(std::string("more/fx/zip/") + name));
    ASSERT_FALSE(zip.empty()) << name;
    int checked = 0;
    for (const ZipLocal& e : ZipLocals(zip)) {
      if (e.method != 6) continue;
      auto d = Decoder(e);
      Drained out = Drain(*d);
      EXPECT_EQ(out.last, SourceRead::kEnd) << name << "/" << e.name;
      EXPECT_EQ(out.bytes.size(), e.size);
      EXPECT_EQ(Crc(out.bytes), e.crc) << name << "/" << e.name;
      ++checked;
    }
    EXPECT_GT(checked, 0) << name;
  }
}

// 7-Zip writes deflate64: text and bytes that repeat from far back, so that
// distances past 32K and lengths past 258 occur.
TEST(ZipLegacy, Deflate64From7ZipDecodes) {
  ScopedTempDir dir;
  std::string text = SampleText(300000, 7);
  std::string far = SampleText(40000, 9);
  std::string repeats = far + SampleText(20000, 3) + far + far + std::string(100000, 'x');
  dir.Write("TEXT.TXT", text);
  dir.Write("FAR.BIN", repeats);
  dir.Write("EMPTY.TXT", "");
  ASSERT_EQ(RunIn(dir.path(), "7zz a -tzip -mm=Deflate64 -mx=9 d64.zip TEXT.TXT FAR.BIN EMPTY.TXT"), 0);
  std::vector<ZipLocal> entries = ZipLocals(ReadWhole(dir.path() + "/d64.zip"));
  ASSERT_EQ(entries.size(), 3u);
  for (const ZipLocal& e : entries) {
    SCOPED_TRACE(e.name);
    if (e.size == 0) continue;
    EXPECT_EQ(e.method, 9);
    auto d = Decoder(e, 5);
    Drained out = Drain(*d, 1000);
    EXPECT_EQ(out.last, SourceRead::kEnd);
    EXPECT_EQ(out.bytes, e.name == "TEXT.TXT" ? text : repeats);
  }
}

std::vector<ZipLocal> AllFixtureEntries();

// A size declared short of the stream stops the decoder there: a prefix.
TEST(ZipLegacy, DeclaredSizeStopsTheDecoder) {
  for (ZipLocal e : AllFixtureEntries()) {
    std::string whole = Drain(*Decoder(e)).bytes;
    e.size /= 3;
    Drained out = Drain(*Decoder(e), 100);
    EXPECT_EQ(out.last, SourceRead::kEnd) << e.name;
    EXPECT_EQ(out.bytes, whole.substr(0, e.size)) << e.name;
  }
}

std::vector<ZipLocal> AllFixtureEntries() {
  std::vector<ZipLocal> all;
  for (const char* f : {"shrink.zip", "reduce.zip", "implode-literal.zip", "pr2949-implode.zip"})
    for (ZipLocal& e : ZipLocals(ReadWhole(FixturePath(f)))) all.push_back(std::move(e));
  return all;
}

// A stream cut anywhere ends damaged (or, cut only in its last padding
// bits, whole), having handed out only good bytes: a prefix of the entry.
TEST(ZipLegacy, CutStreamsEndDamagedAfterAGoodPrefix) {
  for (const ZipLocal& e : AllFixtureEntries()) {
    SCOPED_TRACE(e.name);
    std::string whole = Drain(*Decoder(e)).bytes;
    size_t step = std::max<size_t>(1, e.data.size() / 97);
    for (size_t cut = 0; cut < e.data.size(); cut += step) {
      ZipLocal c = e;
      c.data.resize(cut);
      Drained out = Drain(*Decoder(c), 333);
      if (out.bytes.size() < e.size) {
        EXPECT_EQ(out.last, SourceRead::kDamaged) << cut;
      }
      EXPECT_EQ(whole.compare(0, out.bytes.size(), out.bytes), 0) << cut;
    }
  }
}

// Bytes changed anywhere: the decoder ends, never past the declared size.
TEST(ZipLegacy, ChangedBytesEndWithinTheDeclaredSize) {
  uint32_t x = 1;
  for (const ZipLocal& e : AllFixtureEntries()) {
    for (int round = 0; round < 60; ++round) {
      ZipLocal c = e;
      for (int k = 0; k < 3; ++k) {
        x = x * 1103515245u + 12345u;
        c.data[(x >> 8) % c.data.size()] ^= static_cast<char>(1 + (x >> 24) % 255);
      }
      Drained out = Drain(*Decoder(c), 4096);
      EXPECT_LE(out.bytes.size(), e.size);
      EXPECT_NE(out.last, SourceRead::kNotYet);
    }
  }
}

}  // namespace
}  // namespace mview::archives

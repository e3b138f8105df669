/*
 * Checks the CRC, the range and checked sources and the library loader through their public
 * functions. The sources are read to their end by one helper, which collects the bytes and the
 * result that ended them, so each test compares both what was handed out and how it stopped. Small
 * buffers and a source that gives short reads force every text through several calls, exercising
 * the state kept between them.
 */
#include "archives/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mview::archives {
namespace {

uint32_t CrcOf(const std::string& s) {
  return Crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(Crc32, KnownValuesAndContinuation) {
  EXPECT_EQ(CrcOf(""), 0u);
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  std::string long_text;
  // The cast keeps the low eight bits, so the bytes run through all 256 values, high ones
  // included.
  for (int i = 0; i < 1000; ++i) long_text += static_cast<char>(i * 7 + 3);
  uint32_t whole = CrcOf(long_text);
  // Cuts on both sides of 8 cover the eight-byte step and the bytewise tail; 0 continues from an
  // empty start, and 999 leaves a single byte.
  for (size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u}) {
    auto* p = reinterpret_cast<const uint8_t*>(long_text.data());
    EXPECT_EQ(Crc32(Crc32(0, p, cut), p + cut, long_text.size() - cut), whole) << cut;
  }
}

// Gives the bytes of a string a few at a time, then ends.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string s) : s_(std::move(s)) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    // At most 3 bytes even when more are asked for: with the 5-byte declared size below, the reads
    // give 3 and then 2.
    size_t n = std::min<size_t>({size, s_.size() - at_, 3});
    if (n == 0) return {SourceRead::kEnd};
    std::memcpy(into, s_.data() + at_, n);
    at_ += n;
    return {SourceRead::kData, n};
  }

 private:
  std::string s_;
  size_t at_ = 0;
};

struct Drained {
  std::string bytes;
  SourceRead last;
};

Drained Drain(ByteSource& source) {
  Drained d;
  uint8_t buffer[5];
  for (;;) {
    SourceResult r = source.Read(buffer, sizeof buffer);
    if (r.what != SourceRead::kData) {
      d.last = r.what;
      // Whatever ended the source, a fault included, must be followed by a plain kEnd.
      EXPECT_EQ(source.Read(buffer, sizeof buffer).what, SourceRead::kEnd);
      return d;
    }
    d.bytes.append(reinterpret_cast<char*>(buffer), r.size);
  }
}

TEST(CheckedSource, StopsAtTheDeclaredSizeAndChecksTheCrc) {
  const std::string text = "hello, world";
  struct Case {
    std::optional<uint64_t> size;
    std::optional<uint32_t> crc;
    std::string shown;
    SourceRead last;
  } cases[] = {
      {12, CrcOf(text), text, SourceRead::kEnd},
      {std::nullopt, std::nullopt, text, SourceRead::kEnd},
      {12, CrcOf(text) ^ 1, text, SourceRead::kDamaged},  // bad CRC after the bytes
      {20, std::nullopt, text, SourceRead::kDamaged},     // cut short of its size
      {5, CrcOf("hello"), "hello", SourceRead::kEnd},     // more than declared: stops
  };
  for (const Case& c : cases) {
    // A fresh source for each case, since a drained one cannot be read again.
    auto source = NewCheckedSource(std::make_unique<StringSource>(text), c.size, c.crc);
    Drained d = Drain(*source);
    EXPECT_EQ(d.bytes, c.shown);
    EXPECT_EQ(d.last, c.last);
  }
}

TEST(RangeSource, ReadsItsRangeAndACutArchiveIsDamaged) {
  auto bytes = NewMemoryBytes("0123456789");
  auto inside = NewRangeSource(*bytes, 2, 5);
  EXPECT_EQ(inside->Size(), 5u);
  Drained d = Drain(*inside);
  EXPECT_EQ(d.bytes, "23456");
  EXPECT_EQ(d.last, SourceRead::kEnd);
  // Bytes 6 to 15 are asked of an archive of 10: four exist and must come out before the damage is
  // reported.
  auto cut = NewRangeSource(*bytes, 6, 10);
  d = Drain(*cut);
  EXPECT_EQ(d.bytes, "6789");
  EXPECT_EQ(d.last, SourceRead::kDamaged);
}

TEST(LoadLibrary, AMissingLibraryNamesItsPackage) {
  Refusal refusal;
  // The name must exist on no machine that runs the test, as the loader really calls dlopen.
  EXPECT_EQ(LoadLibrary("libmview-none-such.so.9", "libnonesuch9", refusal), nullptr);
  EXPECT_EQ(refusal.kind, RefusalKind::kLibrary);
  EXPECT_EQ(refusal.detail, "libnonesuch9");
}

}  // namespace
}  // namespace mview::archives

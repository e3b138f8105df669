#include "console/glyphs.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace mview {
namespace {

// Without UTF-8 every byte gets one printable ASCII stand-in, blank only
// where the PC's glyph is blank, and of the same sense as the glyph.
TEST(GlyphsTest, AsciiStandInsAreVisibleAndKeepTheGlyphsSense) {
  for (int b = 0; b < 256; ++b) {
    std::string_view a = GlyphBytes(static_cast<uint8_t>(b), false);
    ASSERT_EQ(a.size(), 1u) << b;
    EXPECT_TRUE(a[0] >= 0x20 && a[0] <= 0x7E) << b;
    EXPECT_EQ(a[0] == ' ', b == 0 || b == 32 || b == 255) << b;
    if (b > 32 && b < 127) {
      EXPECT_EQ(a[0], b);
    }
  }
  const struct {
    std::vector<int> bytes;
    char stand_in;
  } kSenses[] = {
      {{0xC4, 0xCD}, '-'},                               // horizontal lines
      {{0xB3, 0xBA}, '|'},                               // vertical lines
      {{0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC,  // corners
        0xC5, 0xCE, 0xC3, 0xB4, 0xC2, 0xC1, 0xCC, 0xB9, 0xD8},
       '+'},                                                          // crossings, tees
      {{0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE}, '#'},  // shades, blocks
      {{0x18, 0x1E}, '^'},
      {{0x19, 0x1F}, 'v'},
      {{0x1A, 0x10, 0xAF}, '>'},
      {{0x1B, 0x11, 0xAE}, '<'},
      {{0x82, 0x88, 0x89, 0x8A}, 'e'},  // letters with accents
      {{0x81, 0x96, 0x97, 0xA3}, 'u'},
      {{0x80}, 'C'},
      {{0x8E, 0x8F}, 'A'},
      {{0xA4}, 'n'},
  };
  for (const auto& sense : kSenses) {
    for (int b : sense.bytes)
      EXPECT_EQ(GlyphBytes(static_cast<uint8_t>(b), false)[0], sense.stand_in) << b;
  }
}

TEST(GlyphsTest, Utf8GlyphsAreNeverControls) {
  for (int b = 0; b < 256; ++b) {
    std::string_view g = GlyphBytes(static_cast<uint8_t>(b), true);
    ASSERT_FALSE(g.empty());
    unsigned char first = static_cast<unsigned char>(g[0]);
    EXPECT_TRUE(first >= 0x20 && first != 0x7F) << b;
    // No C1 control either: U+0080 to U+009F are C2 80 to C2 9F.
    EXPECT_FALSE(g.size() == 2 && first == 0xC2 && static_cast<unsigned char>(g[1]) < 0xA0) << b;
  }
}

// The C library's own code page 437 converter, an independent reference.
std::string Iconv437(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* in_at = in;
  char* out_at = out;
  size_t in_left = 1, out_left = sizeof out;
  size_t n = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (n == static_cast<size_t>(-1)) return "";
  return std::string(out, static_cast<size_t>(out_at - out));
}

TEST(GlyphsTest, TheHighHalfIsCodePage437AsTheCLibraryHasIt) {
  ASSERT_NE(Iconv437(0x80), "") << "no CP437 converter";
  for (int b = 128; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(GlyphBytes(byte, true), Iconv437(byte)) << b;
    // And back: the same table read the other way.
    std::string utf8 = Iconv437(byte);
    Utf8Char c = DecodeUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    ASSERT_EQ(c.kind, Utf8Char::kChar);
    if (b != 255) {
      EXPECT_EQ(Cp437ByteOf(c.code_point), byte) << b;
    }
  }
}

TEST(GlyphsTest, NamesBecomeOneCellACharacter) {
  const struct {
    const char* name;
    std::string utf8_cells, other_cells;
  } kCases[] = {
      {"notes.txt", "notes.txt", "notes.txt"},
      {"caf\xc3\xa9.txt", "caf\x82.txt", "caf\xc3\xa9.txt"},  // é
      {"na\xc3\xafve \xc3\xb1 \xc3\x9f \xc2\xa3 \xc2\xb0",    // ï ñ ß £ °
       "na\x8bve \xa4 \xe1 \x9c \xf8", "na\xc3\xafve \xc3\xb1 \xc3\x9f \xc2\xa3 \xc2\xb0"},
      {"\xe2\x94\x80\xe2\x96\x88\xce\xb1", "\xc4\xdb\xe0", "\xe2\x94\x80\xe2\x96\x88\xce\xb1"},
      {"\xe2\x82\xac \xe4\xb8\xad", "\xfe \xfe", "\xe2\x82\xac \xe4\xb8\xad"},  // € and 中: ■
      {"bad\xff\xc3(", "bad\xff\xc3(", "bad\xff\xc3("},  // no UTF-8: the bytes stay
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NameCells(c.name, true), c.utf8_cells) << c.name;
    EXPECT_EQ(NameCells(c.name, false), c.other_cells) << c.name;
  }
  // A name of 255 bytes in 2-byte characters is 127 cells and a byte.
  std::string longest;
  while (longest.size() + 2 <= 255) longest += "\xc3\xa9";
  longest += "x";
  EXPECT_EQ(NameCells(longest, true), std::string(127, '\x82') + "x");
}

}  // namespace
}  // namespace mview

#include "console/glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace mview

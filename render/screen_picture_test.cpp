#include "render/screen_picture.h"

#include <gtest/gtest.h>

#include "render/formats.h"
#include "tests/support/screen_cells.h"

namespace mview {
namespace {

TEST(ScreenPictureTest, CursorAndHiddenBlinkChangeTheirCellsAlone) {
  std::string error;
  std::optional<Font> font = FindFont("", error);
  ASSERT_TRUE(font) << error;
  Screen screen;
  screen.set_text_attribute(0x1E);
  const uint8_t text[] = "Hg\xdb\xc4";
  screen.WritePlain(text, 4);
  screen.set_text_attribute(0xCE);  // blinking yellow on red
  screen.WritePlain(text, 4);
  const Cells cells = CellsOf(screen);
  const Picture plain = DrawPicture(screen, *font, 9);

  const struct {
    bool hidden;
    int cursor_column;
  } kCases[] = {{false, 0}, {false, 2}, {true, 0}, {true, 6}, {true, 80}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " cursor " << c.cursor_column);
    CellPictureOptions options;
    options.blink_hidden = c.hidden;
    options.cursor_column = c.cursor_column;
    options.cursor_row = c.cursor_column > 0 ? 1 : 0;
    const PalettePixels p = DrawCells(cells.ch, cells.attr, *font, options);
    ASSERT_EQ(p.width, 720);
    ASSERT_EQ(p.height, 400);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 720; ++x) {
        const int column = x / 9 + 1, row = y / 16 + 1;
        const Cell cell = screen.At(column, row);
        const size_t at = static_cast<size_t>(y) * 720 + x;
        char want = plain.pixels[at];
        if (c.hidden && (cell.attr & 0x80)) want = static_cast<char>((cell.attr >> 4) & 7);
        if (row == 1 && column == c.cursor_column && y % 16 >= 14) {
          want = static_cast<char>(cell.attr & 0x0F);
        }
        ASSERT_EQ(p.pixels[at], want) << "pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace mview

#include "render/screen_picture.h"

#include <vector>

#include "render/formats.h"

namespace mview {

PalettePixels DrawCells(const uint8_t (*ch)[kColumns], const uint8_t (*attr)[kColumns],
                        const Font& font, const CellPictureOptions& options) {
  // The rows as the PNG draws them, a blinking cell in its hidden phase as
  // its background alone (its foreground made the background).
  std::vector<RowCells> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      uint8_t a = attr[r][c];
      if (options.blink_hidden && !options.ice && (a & 0x80)) a = static_cast<uint8_t>((a & 0xF0) | ((a >> 4) & 7));
      rows[r].ch[c] = ch[r][c];
      rows[r].attr[c] = a;
    }
  }
  Picture drawn = DrawPicture(rows, font, options.cell_width, options.ice);
  PalettePixels p{drawn.width, drawn.height, std::move(drawn.pixels)};
  // The cursor's lines in the cell's own foreground, blinking or not.
  const int r = options.cursor_row - 1, c = options.cursor_column - 1;
  if (r >= 0 && r < kRows && c >= 0 && c < kColumns) {
    const char colour = static_cast<char>(attr[r][c] & 0x0F);
    for (int y = 14; y < 16; ++y) {
      char* out = &p.pixels[static_cast<size_t>((r * 16 + y) * p.width + c * options.cell_width)];
      for (int x = 0; x < options.cell_width; ++x) out[x] = colour;
    }
  }
  return p;
}

}  // namespace mview

#include "render/screen_picture.h"

namespace mview {

PalettePixels DrawCells(const uint8_t (*ch)[kColumns], const uint8_t (*attr)[kColumns],
                        const Font& font, const CellPictureOptions& options) {
  const int cell_width = options.cell_width;
  PalettePixels p;
  p.width = kColumns * cell_width;
  p.height = kRows * 16;
  p.pixels.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), '\0');
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const uint8_t byte = ch[r][c], a = attr[r][c];
      const char bg = static_cast<char>((a >> 4) & 0x07);
      const bool hidden = options.blink_hidden && (a & 0x80) != 0;
      const char fg = hidden ? bg : static_cast<char>(a & 0x0F);
      const bool line_drawing = byte >= 0xC0 && byte <= 0xDF;
      const bool cursor = r + 1 == options.cursor_row && c + 1 == options.cursor_column;
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = font.glyph[byte][y];
        bool ninth = cell_width == 9 && line_drawing && (bits & 1);
        char* out = &p.pixels[static_cast<size_t>((r * 16 + y) * p.width + c * cell_width)];
        if (cursor && y >= 14) {
          // The cursor's lines in the cell's own foreground, blinking or not.
          const char colour = static_cast<char>(a & 0x0F);
          for (int x = 0; x < cell_width; ++x) out[x] = colour;
          continue;
        }
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
        if (cell_width == 9) out[8] = ninth ? fg : bg;
      }
    }
  }
  return p;
}

}  // namespace mview

// The VGA's drawing of the text screen: 80 x 25 cells of glyphs from the PC
// font, in palette pixels, for the PNG and for the picture the viewer shows
// in terminals that take images.
#ifndef MVIEW_RENDER_SCREEN_PICTURE_H_
#define MVIEW_RENDER_SCREEN_PICTURE_H_

#include "console/graphics.h"
#include "console/screen.h"
#include "render/font.h"

namespace mview {

struct CellPictureOptions {
  int cell_width = 9;         // 9 (720 x 400) or 8 (640 x 400)
  bool blink_hidden = false;  // blinking cells in their hidden phase
  bool ice = false;           // the blink bit a bright background: nothing blinks
  int cursor_column = 0;      // 1..80, 0 for no cursor
  int cursor_row = 0;         // 1..25
};

/// The 25 rows as DrawPicture draws them (cells of `cell_width` x 16
/// pixels, one palette index a pixel), but a blinking cell in its hidden
/// phase is its background alone, and the cursor is scan lines 14 and 15
/// of its cell in the cell's foreground.
PalettePixels DrawCells(const uint8_t (*ch)[kColumns], const uint8_t (*attr)[kColumns],
                        const Font& font, const CellPictureOptions& options);

}  // namespace mview

#endif  // MVIEW_RENDER_SCREEN_PICTURE_H_

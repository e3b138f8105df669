// Where the Terminal gets the screen's picture when it shows one: drawing
// it needs the PC font, which the console does not have.
#ifndef MVIEW_CONSOLE_PICTURE_SOURCE_H_
#define MVIEW_CONSOLE_PICTURE_SOURCE_H_

#include <string>

#include "console/code_page.h"
#include "console/graphics.h"
#include "console/screen.h"

namespace mview {

class PictureSource {
 public:
  enum class Form {
    kPixels,  // palette pixels, for sixel
    kPng,     // a PNG file of them, for kitty
  };
  /// The picture: every cell as the VGA drew it, the cursor as scan lines
  /// 14-15 of its cell in that cell's foreground.
  struct Picture {
    PalettePixels pixels;  // kPixels; width and height in both forms
    std::string png;       // kPng
  };
  /// What is asked for.
  struct Look {
    Form form = Form::kPixels;
    bool blink_hidden = false;  // blinking cells in their hidden phase
    bool cursor = true;         // the cursor drawn (not after the end)
    /// The code page of the cells' bytes, whose font draws them (a UTF-8
    /// file's page: each cell its CP437 cell, in CP437's font).
    const CodePage* page = &Cp437();
    /// iCE colours: the blink bit is a bright background, and nothing
    /// blinks.
    bool ice = false;
  };
  virtual ~PictureSource() = default;
  /// The width of a cell in the picture: 9 pixels (720 x 400, as the VGA
  /// drew) or 8 (640 x 400); every picture drawn is 80 cells of it.
  virtual int cell_width() const { return 9; }
  /// Draws `screen` as `look` says. False when no picture can be had; then
  /// none ever will.
  virtual bool Draw(const Screen& screen, const Look& look, Picture* out) = 0;
  /// Once Draw has failed: why, in words ("no console font found ..."), or
  /// "" when that is not known.
  virtual std::string WhyNone() const { return ""; }
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PICTURE_SOURCE_H_

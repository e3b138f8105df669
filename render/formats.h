// An 80 x 25 screen as a picture or a text: PNG, HTML, ANSI or plain text.
// Each is made from the screen model alone, exactly as the viewer left it.
#ifndef MVIEW_RENDER_FORMATS_H_
#define MVIEW_RENDER_FORMATS_H_

#include <string>
#include <string_view>

#include "console/painter.h"
#include "console/screen.h"
#include "render/font.h"

namespace mview {

/// The 25 rows of glyphs in UTF-8, each without its trailing blanks and
/// ended by a line feed.
std::string RenderText(const Screen& screen);

/// UTF-8 glyphs with SGR colours as the terminal painter maps them in
/// `mode`, a line feed after each of the first 24 rows (with the colours
/// reset before it, so that nothing bleeds into the terminal's next line),
/// none after row 25, and a reset at the end. No cursor addressing.
std::string RenderAnsi(const Screen& screen, ColourMode mode);

/// One self-contained page titled `title`: the rows in a <pre>, runs of one
/// attribute as <span>s with a class per colour, the VGA colours, blink as
/// a CSS animation that starts in its visible phase; every byte of the
/// screen is text, never markup, and the page allows no script. With
/// `font_url` (WebFontUrl: the console font as a WOFF data: URL) the text is set
/// in that font, each cell its pixels exactly, the page's policy allowing
/// fonts from data: URLs and nothing else more; without, in the browser's
/// monospace.
std::string RenderHtml(const Screen& screen, std::string_view title,
                       std::string_view font_url = {});

/// The VGA text screen as a palette image of 80 x 25 cells of `cell_width`
/// (9 or 8) x 16 pixels: one palette index (PC colour 0-15) a pixel, row by
/// row. In 9-pixel cells the ninth column
/// is the background, but for the line-drawing bytes 0xC0-0xDF, which
/// repeat their eighth column; blinking cells are drawn in their visible
/// phase.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;  // width * height palette indices
};
Picture DrawPicture(const Screen& screen, const Font& font, int cell_width);

/// The picture as a PNG file (an 8-bit palette image of the 16 colours).
std::string EncodePng(const Picture& picture);

}  // namespace mview

#endif  // MVIEW_RENDER_FORMATS_H_

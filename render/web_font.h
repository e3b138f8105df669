// The console font as a font a web browser can use: a TrueType file made
// from the PSF glyphs, each lit pixel a square of the outline on an exact
// grid, so that a page set in it at 16 px shows the very pixels of the PNG.
#ifndef MVIEW_RENDER_WEB_FONT_H_
#define MVIEW_RENDER_WEB_FONT_H_

#include <string>
#include <string_view>

#include "console/graphics.h"  // Base64, shared with the kitty images
#include "render/font.h"

namespace mview {

/// Pixels of the font's 16 px em: one em is 16 pixels of 16 units each, so
/// at font-size 16px every outline point lies on a pixel corner.
inline constexpr int kWebFontUnitsPerPixel = 16;
/// The baseline, in pixels below the cell's top; the rest of the 16 rows lie
/// under it. Ascent + descent is exactly the cell, so a line-height of 16px
/// leaves no leading and a span's background fills its row.
inline constexpr int kWebFontAscentPixels = 12;

/// A TrueType font of `font`'s 256 glyphs, each `cell_width` (9 or 8)
/// pixels wide; in 9-pixel cells the ninth column is blank but for the
/// line-drawing bytes 0xC0-0xDF, which repeat their eighth, as on the VGA.
/// Its character map takes each byte's character in `page` (CodePage::Char,
/// U+FFFD for none) to that byte's glyph, so that a page keeps its text as
/// Unicode; a character two bytes share (space for 0, 32) goes to the byte
/// that stands for it (CodePage::ByteOf).
/// Tables: head, hhea, maxp, OS/2, hmtx, cmap, loca, glyf, name, post.
std::string MakeTrueTypeFont(const Font& font, int cell_width, const CodePage& page = Cp437());

/// The TrueType file `ttf` as a WOFF 1.0 file: the same tables, each
/// deflated by zlib where that makes it smaller (a font of pixel squares
/// shrinks to about a quarter). Empty when `ttf` is cut short.
std::string Woff(const std::string& ttf);

/// The font as a WOFF in a data: URL, for a page's @font-face.
std::string WebFontUrl(const Font& font, int cell_width, const CodePage& page = Cp437());

}  // namespace mview

#endif  // MVIEW_RENDER_WEB_FONT_H_

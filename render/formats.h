// The screen as a picture or a text: PNG, HTML, ANSI or plain text. Each is
// made from rows of cells alone: the 25 of the 80 x 25 screen exactly as the
// viewer left it, or as many as a tall screen (console/tall_screen.h) gave.
#ifndef MVIEW_RENDER_FORMATS_H_
#define MVIEW_RENDER_FORMATS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/code_page.h"
#include "console/painter.h"
#include "console/screen.h"
#include "render/font.h"

namespace mview {

/// The 25 rows of the screen, row 1 first.
std::vector<RowCells> ScreenRows(const Screen& screen);

/// The rows of characters in `page` as UTF-8 (console/code_page.h), each
/// without its trailing blanks and ended by a line feed.
std::string RenderText(std::span<const RowCells> rows, const CodePage& page = Cp437());
inline std::string RenderText(const Screen& screen, const CodePage& page = Cp437()) {
  return RenderText(ScreenRows(screen), page);
}

/// UTF-8 glyphs with SGR colours as the terminal painter maps them in
/// `mode`, each row ended by a reset and a line feed, the last too (so
/// that nothing bleeds into the terminal's next line, and a shell's prompt
/// after it starts a line of its own). No cursor addressing. The characters
/// are those of `page`; with `ice`, the blink bit is a bright background.
std::string RenderAnsi(std::span<const RowCells> rows, ColourMode mode,
                       const CodePage& page = Cp437(), bool ice = false);
inline std::string RenderAnsi(const Screen& screen, ColourMode mode, const CodePage& page = Cp437(),
                              bool ice = false) {
  return RenderAnsi(ScreenRows(screen), mode, page, ice);
}

/// One self-contained page titled `title`: the rows in a <pre>, runs of one
/// attribute as <span>s with a class per colour, the VGA colours, blink as
/// a CSS animation that starts in its visible phase; every byte of the
/// screen is text, never markup, and the page allows no script. With
/// `font_url` (WebFontUrl: the console font as a WOFF data: URL) the text is set
/// in that font, each cell its pixels exactly, the page's policy allowing
/// fonts from data: URLs and nothing else more; without, in the browser's
/// monospace. The characters are those of `page`; with `ice`, the blink
/// bit is a bright background and nothing blinks.
std::string RenderHtml(std::span<const RowCells> rows, std::string_view title,
                       std::string_view font_url = {}, const CodePage& page = Cp437(),
                       bool ice = false);
/// The same page in pieces, for rows written as they come: the head (up to
/// the <pre>), each row (a line feed before every row but the first), the
/// end.
std::string HtmlHead(std::string_view title, std::string_view font_url, bool ice = false);
void AppendHtmlRow(std::string& out, const RowCells& row, bool first,
                   const CodePage& page = Cp437(), bool ice = false);
inline constexpr char kHtmlEnd[] = "</pre></body></html>\n";
inline std::string RenderHtml(const Screen& screen, std::string_view title,
                              std::string_view font_url = {}, const CodePage& page = Cp437(),
                              bool ice = false) {
  return RenderHtml(ScreenRows(screen), title, font_url, page, ice);
}

/// The most rows a picture holds: 16 pixels a row keep it under 65,536
/// pixels high.
inline constexpr int kMostPictureRows = 4095;

/// The VGA text screen as a palette image of 80 cells of `cell_width` (9
/// or 8) x 16 pixels by as many cells as there are rows (at most
/// kMostPictureRows): one palette index (PC colour 0-15) a pixel, row by
/// row. In 9-pixel cells the ninth column
/// is the background, but for the line-drawing bytes 0xC0-0xDF, which
/// repeat their eighth column; blinking cells are drawn in their visible
/// phase; with `ice`, the blink bit is a bright background.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;  // width * height palette indices
};
Picture DrawPicture(std::span<const RowCells> rows, const Font& font, int cell_width,
                    bool ice = false);
inline Picture DrawPicture(const Screen& screen, const Font& font, int cell_width,
                           bool ice = false) {
  return DrawPicture(ScreenRows(screen), font, cell_width, ice);
}

/// The rows as a picture draws them: the cells of a UTF-8 file's page
/// (CodePage::is_utf8()) made their CP437 cells, to be drawn in CP437's
/// font; those of any other page as they are, for that page's font.
void ToPictureCells(std::span<RowCells> rows, const CodePage& page);

/// A text chunk of a PNG: its keyword ("Title", "Author") and its text in
/// UTF-8.
struct PngText {
  std::string keyword, text;
};

/// The picture as a PNG file (an 8-bit palette image of the 16 colours),
/// with each of `texts` as an iTXt chunk.
std::string EncodePng(const Picture& picture, std::span<const PngText> texts = {});

}  // namespace mview

#endif  // MVIEW_RENDER_FORMATS_H_

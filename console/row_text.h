// A row of the screen as a line of text: its glyphs in UTF-8, plainly or
// with the SGR colours the terminal painter uses. For output that is not
// the terminal's screen: a file, a pipe, a page.
#ifndef MVIEW_CONSOLE_ROW_TEXT_H_
#define MVIEW_CONSOLE_ROW_TEXT_H_

#include <string>

#include "console/code_page.h"
#include "console/painter.h"
#include "console/screen.h"

namespace mview {

/// The row's characters in `page` as UTF-8 (TextGlyph(): U+FFFD for a byte
/// the page lacks) without its trailing blanks (spaces, 0 and 255 all show
/// blank), and a line feed.
void AppendRowText(std::string& out, const RowCells& row, const CodePage& page = Cp437());

/// The row's glyphs in UTF-8, each run of one attribute after the SGR
/// sequence that sets it in `mode` (from unknown colours at its start),
/// and a reset at its end, so that nothing bleeds past it. No line feed
/// and no cursor addressing.
/// The characters as AppendRowText() has them; with `ice` the blink bit a
/// bright background (ShownAttribute()).
void AppendRowAnsi(std::string& out, const RowCells& row, ColourMode mode,
                   const CodePage& page = Cp437(), bool ice = false);

}  // namespace mview

#endif  // MVIEW_CONSOLE_ROW_TEXT_H_

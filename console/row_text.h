// A row of the screen as a line of text: its glyphs in UTF-8, plainly or
// with the SGR colours the terminal painter uses. For output that is not
// the terminal's screen: a file, a pipe, a page.
#ifndef MVIEW_CONSOLE_ROW_TEXT_H_
#define MVIEW_CONSOLE_ROW_TEXT_H_

#include <string>

#include "console/painter.h"
#include "console/screen.h"

namespace mview {

/// The row's glyphs in UTF-8 without its trailing blanks (spaces, 0 and
/// 255 all show blank), and a line feed.
void AppendRowText(std::string& out, const RowCells& row);

/// The row's glyphs in UTF-8, each run of one attribute after the SGR
/// sequence that sets it in `mode` (from unknown colours at its start),
/// and a reset at its end, so that nothing bleeds past it. No line feed
/// and no cursor addressing.
void AppendRowAnsi(std::string& out, const RowCells& row, ColourMode mode);

}  // namespace mview

#endif  // MVIEW_CONSOLE_ROW_TEXT_H_

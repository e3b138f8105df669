// The whole file: a marked-up file drawn on the tall screen
// (console/tall_screen.h) by exactly the display's rules, but that its rows
// never run out. Line n starts on row n, never counted round after 255; the
// column is still counted in 8 bits, so that what a long centred line or a
// line past column 80 does on the screen it does here; bells ring and draw
// nothing; backspaces move the cursor as on the screen.
//
// A file that the 80 x 25 screen draws without ever scrolling comes out as
// the screen shows it, with the screen's blank rows below cut away.
#ifndef MVIEW_VIEWER_WHOLE_FILE_H_
#define MVIEW_VIEWER_WHOLE_FILE_H_

#include <string_view>

#include "console/tall_screen.h"
#include "viewer/settings.h"

namespace mview {

/// Draws the marked-up file at `path` onto `screen`, which is blank with
/// the cursor at (1, 1), colour code i in table[i]; before each line it
/// calls screen.StartLine() with the line's row, and it stops reading once
/// screen.Full(); while a pipe's data has not come, screen.Pause(). It
/// does not call Finish(): after a failure stop the rows drawn so far are
/// still the caller's to hand on. A failure stop names the file (path, or
/// standard_input), with the display's locations.
void DrawWholeFile(TallScreen& screen, std::string_view path, ColourTable table);
/// DrawWholeFile() for standard input, read as it comes.
void DrawWholeStandardInput(TallScreen& screen, ColourTable table);

}  // namespace mview

#endif  // MVIEW_VIEWER_WHOLE_FILE_H_

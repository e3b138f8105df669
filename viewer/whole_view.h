// The whole view: each file at a terminal as output into a pipe writes it
// with colours (viewer/whole_lines.h: one row a line, every line whole), in
// the window's height and width, with a status line on the bottom row and
// keys to move through it, as a pager does. Cells only. Rows are drawn
// again from the file as they come into view (viewer/row_source.h).
//
// Keys: Up/Down a row; PgUp/PgDn and Space a window; Home/End the first
// and last rows; Left/Right 40 columns across lines wider than the window;
// '/' searches forward for text as shown (ASCII letters either case, within
// one row, wrapping round once); n and N repeat it forward and back; Enter
// goes to the next file, and so does Space at the end; q or ESC ends.
#ifndef MVIEW_VIEWER_WHOLE_VIEW_H_
#define MVIEW_VIEWER_WHOLE_VIEW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archives/paths.h"
#include "console/console.h"
#include "console/page.h"
#include "viewer/file_format.h"
#include "viewer/row_source.h"
#include "viewer/settings.h"

namespace mview {

/// Where a search starts and which way it goes.
enum class Direction { kForward, kBack };

/// The first row from `from` on (kForward: from, from + 1, ..., then from
/// the first kept row round to from - 1) or back from it (from, from - 1,
/// ..., then from the last row round) whose text as shown holds `pattern`
/// (cells; ASCII letters in either case); -1 when none does. `wrapped`
/// says whether the search came round.
int64_t FindRow(RowSource& rows, int64_t from, Direction direction, const std::string& pattern,
                ColourTable table, bool* wrapped);

/// The page of the view: rows [top, top + window rows - 1) of `rows` from
/// column `pan` on (0-based), then the status line with `name`, the rows
/// shown and `message`. `notice`: the top row says that earlier rows of
/// standard input are gone. The page's cells are bytes of `file_page`,
/// which paints them; the name shows as every name does (ScreenName(): in
/// the run's code page), each character then the byte of `file_page` for
/// it, else its ■.
void MakePage(Page& page, WindowCells window, RowSource& rows, int64_t top, int pan,
              std::string_view name, std::string_view message, ColourTable table,
              const CodePage& file_page = Cp437());

/// The status line's text from its start, and the keys at its right end.
struct StatusLine {
  std::string text;
  std::string keys;
};

/// The status line in `columns` cells: `name` then `where` (the rows shown,
/// the column panned to, a message), a blank at least, the keys. Where
/// they do not all fit, the keys are named shorter, then the name is cut
/// from its start ("..." and its end); the keys are left out only where
/// not even a name of 8 cells leaves room for them.
StatusLine FitStatus(const std::string& name, const std::string& where, int columns);

/// The view over files (paths, "" standard input, with bare names for the
/// status line, and for an archive's entry its reference, else null), one
/// after another. Returns when the last file is left or q or ESC is
/// pressed; the window keeps the last page. Each file in the format and
/// code page `formats` and its record choose for it (ChooseLookNamed()),
/// as pipe mode takes it.
void RunWholeView(Console& console, const std::vector<std::string>& paths,
                  const std::vector<std::string>& names,
                  const std::vector<std::shared_ptr<const archives::EntryRef>>& entries,
                  ColourTable table, const FormatOptions& formats = {});

/// `mview --whole ARG...` at a terminal: the settings, then the view over
/// the files the arguments name (FilesToDraw()). Returns the exit status:
/// kNothingShownStatus when they name none. For each argument that names
/// none, its line in `unshown`.
int RunWholeViewer(Console& console, const std::vector<std::string>& args,
                   std::vector<std::string>* unshown, const FormatOptions& formats = {});

}  // namespace mview

#endif  // MVIEW_VIEWER_WHOLE_VIEW_H_

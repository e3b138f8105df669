// The whole file's lines onto the tall screen, the commonest line's row
// written at once.
//
// The fast form stands beside DrawOnRow() (viewer/line_walk.h), the plain
// form it must equal, and falls back to it for every line it does not take.
// It takes a line that holds no bell and no backspace, shows at least one
// character, and starts in a column of its row (column 1, or a centred
// line's column from 1 to 80) and ends by column 80. Why it may cut
// corners: such a line's first byte is placed on its row, and none of its
// bytes can wrap onto the next row or move the cursor back, so its row is
// the blank row with its runs copied over, and the cursor ends just past
// its last character in its last run's attribute: on its row, or, after
// column 80, in column 1 of the row below. The row is final once the cursor
// is off it: at once after column 80; otherwise only once the next drawing
// moves the cursor away, so such a row goes to the sink at once only when
// the next line places its first byte by a position on its own row (it
// starts in a column from 1 to 80 and shows something); any other row is
// left to the plain walk, as is the last line of each batch of lines.
#ifndef MVIEW_VIEWER_WHOLE_ROWS_H_
#define MVIEW_VIEWER_WHOLE_ROWS_H_

#include <cstdint>
#include <span>

#include "console/screen.h"
#include "console/tall_screen.h"
#include "files/text_file.h"
#include "viewer/settings.h"

namespace mview {

/// Where the commonest line leaves the cursor: the column past its last
/// character (81 past the row's end) and its last run's attribute.
struct CommonLineEnd {
  int column = 1;
  uint8_t attr = 0;
};

/// Whether `line` is of the kind above; when it is, `row` is `blank` with
/// the line's characters over it from its column on, colour code i in
/// table[i], and `end` says where it leaves the cursor. When it is not,
/// `row` and `end` mean nothing.
bool DrawCommonLine(const TextLine& line, ColourTable table, const RowCells& blank, RowCells& row,
                    CommonLineEnd& end);

/// Each of `lines` drawn on its own row of `screen`, the rows after `row`
/// (which ends as the last line's), as StartLine() and DrawOnRow() of each
/// in turn would, stopping once the screen is Full().
void DrawWholeLines(TallScreen& screen, std::span<const TextLine> lines, int64_t& row,
                    ColourTable table);

}  // namespace mview

#endif  // MVIEW_VIEWER_WHOLE_ROWS_H_

#include "viewer/whole_rows.h"

#include <cstring>

#include "viewer/line_walk.h"
#include "viewer/markup.h"

namespace mview {
namespace {

// The walk's segments of a line of the commonest kind copied onto its row;
// any segment that shows it is of another kind ends the copying.
struct CommonSegments {
  RowCells& row;
  int column = 1;  // past the last run
  uint8_t attr = 0;
  bool common = true;
  void Run(const uint8_t* bytes, size_t count, uint8_t at, uint8_t run_attr) {
    // Up to here every run ended by column 80, so `at` has not come round.
    if (!common) return;
    if (count > size_t{kColumns} + 1 - at) {
      common = false;
      return;
    }
    std::memcpy(row.ch + at - 1, bytes, count);
    std::memset(row.attr + at - 1, run_attr, count);
    column = at + static_cast<int>(count);
    attr = run_attr;
  }
  void Control(uint8_t, uint8_t, uint8_t) { common = false; }
};
static_assert(LineSegments<CommonSegments>);

// The plain form: the line's start promised, then the line walked onto its
// row.
void DrawOnItsRow(TallScreen& screen, const TextLine& line, int64_t row, ColourTable table) {
  screen.StartLine(row);
  DrawOnRow(screen, line, row, table);
}

// Whether the line's first shown byte, if it shows any, is placed on its
// row by a position, as DrawOnRow() places a byte in a column from 1 to 80
// (a bell or a backspace owes the cursor its place there, which is taken
// before anything else is drawn): then no byte of it lands at the cursor
// before the cursor has moved to its row.
bool MovesTheCursorFirst(const TextLine& line) {
  if (line.size() == 0) return false;
  if (line[0] != kCentreMark && line[0] != kColourEscape) return true;  // its first byte, in column 1
  const Shown shown = CountShown(line);
  if (shown.count == 0) return false;
  const LineStart start = StartOf(line);
  return start.column >= 1 && start.column <= kColumns;
}

}  // namespace

bool DrawCommonLine(const TextLine& line, ColourTable table, const RowCells& blank, RowCells& row,
                    CommonLineEnd& end) {
  if (line.size() == 0) return false;
  const LineStart start = StartOf(line);
  if (start.column < 1 || start.column > kColumns) return false;
  row = blank;
  CommonSegments segments{row};
  WalkLine(line, start.from, start.column, table, segments);
  end = {segments.column, segments.attr};
  // A line that shows nothing leaves the cursor where it was.
  return segments.common && segments.column > start.column;
}

void DrawWholeLines(TallScreen& screen, std::span<const TextLine> lines, int64_t& row,
                    ColourTable table) {
  // A row of the commonest kind goes to the sink at once when the cursor
  // has left it (past column 80) or the next line moves the cursor before
  // it draws anything; any other line is drawn by the plain form, and so is
  // the last line of the batch, so that the next batch starts where the
  // plain form leaves the screen.
  //
  // The plain form stops once the screen is full after a line, and a row
  // handed on at once can fill it a line early: so the screen is looked at
  // only after a line the plain form drew, when everything the plain form
  // has handed on by then has been handed on here too.
  if (lines.empty()) return;
  RowCells cells;
  CommonLineEnd end;
  const size_t last = lines.size() - 1;
  for (size_t k = 0; k < last; ++k) {
    ++row;
    if (DrawCommonLine(lines[k], table, screen.blank_row(), cells, end) &&
        (end.column > kColumns || MovesTheCursorFirst(lines[k + 1])) &&
        screen.TakeDrawnRow(row, cells, end.column, end.attr)) {
      continue;
    }
    DrawOnItsRow(screen, lines[k], row, table);
    if (screen.Full()) return;
  }
  DrawOnItsRow(screen, lines[last], ++row, table);
}

}  // namespace mview

// A page: cells of the window's own size, for a view that is not the 80 x
// 25 PC screen (the whole file in the window's height). Pure model: the
// painter that brings a window up to date with one is page_painter.h.
#ifndef MVIEW_CONSOLE_PAGE_H_
#define MVIEW_CONSOLE_PAGE_H_

#include <string>
#include <vector>

#include "console/screen.h"

namespace mview {

/// The window's size in cells.
struct WindowCells {
  int columns = kColumns;
  int rows = kRows;
};

struct Page {
  int columns = 0;
  int rows = 0;
  /// Row by row, each cell a PC character (drawn as its glyph, never as a
  /// control) and its attribute.
  std::vector<Cell> cells;
  /// Where the cursor is shown, 0-based.
  int cursor_column = 0;
  int cursor_row = 0;

  /// A page of `columns` x `rows` blanks in attribute `attr`.
  void Reset(int page_columns, int page_rows, uint8_t attr = 7) {
    columns = page_columns;
    rows = page_rows;
    cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), Cell{' ', attr});
  }
  Cell* Row(int row) { return cells.data() + static_cast<size_t>(row) * columns; }
  const Cell* Row(int row) const { return cells.data() + static_cast<size_t>(row) * columns; }
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PAGE_H_

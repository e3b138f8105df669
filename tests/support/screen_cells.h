// The screen's characters and attributes copied out as the two 25 x 80
// arrays DrawCells and the picture pipe take, for tests and benchmarks.
#ifndef MVIEW_TESTS_SUPPORT_SCREEN_CELLS_H_
#define MVIEW_TESTS_SUPPORT_SCREEN_CELLS_H_

#include <cstdint>
#include <cstring>

#include "console/screen.h"

namespace mview {

struct Cells {
  uint8_t ch[kRows][kColumns];
  uint8_t attr[kRows][kColumns];
};

inline Cells CellsOf(const Screen& screen) {
  Cells cells;
  for (int r = 0; r < kRows; ++r) {
    const RowCells row = screen.Row(r + 1);
    std::memcpy(cells.ch[r], row.ch, kColumns);
    std::memcpy(cells.attr[r], row.attr, kColumns);
  }
  return cells;
}

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_SCREEN_CELLS_H_

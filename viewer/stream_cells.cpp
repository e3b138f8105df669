#include "viewer/stream_cells.h"

#include <algorithm>
#include <cstring>

namespace mview {

void ScreenCells::Fill(int64_t row, int from, int to, uint8_t attr) {
  for (int c = from; c <= to; ++c) screen_.SetCell(c, static_cast<int>(row), Cell{' ', attr});
}

void ScreenCells::ScrollUp(uint8_t attr) {
  const uint8_t was = screen_.text_attribute();
  screen_.set_text_attribute(attr);
  screen_.ScrollUp();
  screen_.set_text_attribute(was);
}

void ScreenCells::PlaceCursor(const StreamWalk& walk) {
  screen_.MoveCursor(walk.cursor_column(), static_cast<int>(walk.cursor_row()));
  screen_.set_text_attribute(walk.attribute());
}

RowCells& PictureCells::Open(int64_t row) {
  // Rows before next_out_ have gone; the walk never asks for them again.
  while (static_cast<int64_t>(rows_.size()) <= row - next_out_) {
    RowCells& r = rows_.emplace_back();
    std::memset(r.ch, ' ', kColumns);
    std::memset(r.attr, 7, kColumns);
  }
  return rows_[static_cast<size_t>(row - next_out_)];
}

void PictureCells::Set(int column, int64_t row, uint8_t ch, uint8_t attr) {
  if (row < next_out_ || row > row_limit_) return;
  RowCells& r = Open(row);
  r.ch[column - 1] = ch;
  r.attr[column - 1] = attr;
}

void PictureCells::Fill(int64_t row, int from, int to, uint8_t attr) {
  if (row < next_out_ || row > row_limit_ || from > to) return;
  RowCells& r = Open(row);
  std::memset(r.ch + from - 1, ' ', static_cast<size_t>(to - from + 1));
  std::memset(r.attr + from - 1, attr, static_cast<size_t>(to - from + 1));
}

void PictureCells::Settled(int64_t row) {
  while (next_out_ < row && next_out_ <= row_limit_) {
    sink_.TakeRow(Open(next_out_));
    rows_.pop_front();
    ++next_out_;
  }
}

void PictureCells::Finish(int64_t height) { Settled(std::max<int64_t>(height, 1) + 1); }

int64_t DrawnHeight(const StreamWalk& walk, StreamFormat format) {
  int64_t height = walk.last_drawn_row();
  if (format == StreamFormat::kPlain) {
    // The row the cursor stands on counts unless a line feed just took it
    // there.
    const int64_t row = walk.cursor_row();
    height = std::max(height, walk.cursor_column() > 1 ? row : row - 1);
  }
  return std::max<int64_t>(height, 1);
}

}  // namespace mview

#include "console/tall_screen.h"

#include <algorithm>
#include <cstring>

namespace mview {

TallScreen::TallScreen(RowSink& sink, uint8_t blank, int64_t row_limit)
    : sink_(sink), blank_(blank), row_limit_(row_limit), text_attribute_(blank) {}

RowCells& TallScreen::Open(int64_t row) {
  auto [it, made] = open_.try_emplace(row);
  if (made) {
    std::memset(it->second.ch, ' ', kColumns);
    std::memset(it->second.attr, blank_, kColumns);
  }
  return it->second;
}

void TallScreen::MoveCursor(int column, int64_t row) {
  if (column < 1 || column > kColumns || row < next_out_) return;
  column_ = column;
  row_ = row;
  // The line's first position moves the cursor off the row the last line
  // left it on, which is then final.
  if (row_ > next_out_ && line_row_ > next_out_) HandOnAbove(std::min(row_, line_row_));
}

void TallScreen::Put(uint8_t byte) {
  if (byte == kBellByte) {
    ++bells_;
    return;
  }
  if (!IsCursorControl(byte)) {
    reached_ = std::max(reached_, row_);
    if (row_ <= row_limit_) {
      RowCells& r = Open(row_);
      r.ch[column_ - 1] = byte;
      r.attr[column_ - 1] = text_attribute_;
    }
  }
  const CursorPosition next = StepCursor({column_, row_}, byte);
  column_ = next.column;
  row_ = next.row;
}

void TallScreen::WritePlain(PaddedBytes run) {
  for (size_t i = 0; i < run.size(); ++i) Put(run.data()[i]);
}

void TallScreen::WriteCells(PaddedBytes ch, PaddedBytes attrs) {
  for (size_t i = 0; i < ch.size(); ++i) {
    text_attribute_ = attrs.data()[i];
    Put(ch.data()[i]);
  }
}

void TallScreen::ClearScreen() {
  for (auto& [row, cells] : open_) {
    std::memset(cells.ch, ' ', kColumns);
    std::memset(cells.attr, text_attribute_, kColumns);
  }
  column_ = 1;
  row_ = std::max(line_row_, next_out_);
}

void TallScreen::ClearToLineEnd() {
  if (row_ < next_out_ || row_ > row_limit_) return;
  RowCells& r = Open(row_);
  std::memset(r.ch + column_ - 1, ' ', kColumns - column_ + 1);
  std::memset(r.attr + column_ - 1, text_attribute_, kColumns - column_ + 1);
}

static_assert(DrawTarget<TallScreen>);

void TallScreen::HandOnAbove(int64_t row) {
  row = std::min(row, row_limit_ == kNoLimit ? row : row_limit_ + 1);
  RowCells blank;
  bool blank_made = false;
  while (next_out_ < row) {
    auto it = open_.begin();
    if (it != open_.end() && it->first == next_out_) {
      sink_.TakeRow(it->second);
      open_.erase(it);
    } else {
      if (!blank_made) {
        std::memset(blank.ch, ' ', kColumns);
        std::memset(blank.attr, blank_, kColumns);
        blank_made = true;
      }
      sink_.TakeRow(blank);
    }
    ++next_out_;
  }
}

void TallScreen::StartLine(int64_t row) {
  line_row_ = std::max(line_row_, row);
  reached_ = std::max(reached_, row);
  HandOnAbove(std::min(row, row_));
}

void TallScreen::Finish() { HandOnAbove(std::max<int64_t>(1, reached_) + 1); }

}  // namespace mview

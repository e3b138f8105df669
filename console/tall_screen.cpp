#include "console/tall_screen.h"

#include <algorithm>
#include <cstring>

namespace mview {

TallScreen::TallScreen(RowSink& sink, uint8_t blank, int64_t row_limit)
    : sink_(sink), blank_(blank), row_limit_(row_limit), text_attribute_(blank), ring_(8) {
  std::memset(blank_row_.ch, ' ', kColumns);
  std::memset(blank_row_.attr, blank_, kColumns);
}

void TallScreen::OpenUpTo(int64_t row) {
  if (row - next_out_ >= static_cast<int64_t>(ring_.size())) {
    size_t size = ring_.size();
    while (row - next_out_ >= static_cast<int64_t>(size)) size *= 2;
    std::vector<RowCells> grown(size);
    for (int64_t r = next_out_; r < open_end_; ++r) {
      grown[static_cast<size_t>(r) & (size - 1)] =
          ring_[static_cast<size_t>(r) & (ring_.size() - 1)];
    }
    ring_.swap(grown);
  }
  for (; open_end_ <= row; ++open_end_) {
    ring_[static_cast<size_t>(open_end_) & (ring_.size() - 1)] = blank_row_;
  }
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

// As Put() of each byte, none of which moves the cursor but by drawing: a
// row's stretch copied at a time.
void TallScreen::WriteAcross(PaddedBytes run) {
  const uint8_t* bytes = run.data();
  size_t count = run.size();
  while (count > 0) {
    const size_t take = std::min(count, static_cast<size_t>(kColumns + 1 - column_));
    reached_ = std::max(reached_, row_);
    if (row_ <= row_limit_) {
      RowCells& r = Open(row_);
      std::memcpy(r.ch + column_ - 1, bytes, take);
      std::memset(r.attr + column_ - 1, text_attribute_, take);
    }
    bytes += take;
    count -= take;
    column_ += static_cast<int>(take);
    if (column_ > kColumns) {
      column_ = 1;
      ++row_;
    }
  }
}

void TallScreen::WriteCells(PaddedBytes ch, PaddedBytes attrs) {
  for (size_t i = 0; i < ch.size(); ++i) {
    text_attribute_ = attrs.data()[i];
    Put(ch.data()[i]);
  }
}

void TallScreen::ClearScreen() {
  for (int64_t r = next_out_; r < open_end_; ++r) {
    RowCells& cells = ring_[static_cast<size_t>(r) & (ring_.size() - 1)];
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

void TallScreen::ClearToLineStart() {
  if (row_ < next_out_ || row_ > row_limit_) return;
  RowCells& r = Open(row_);
  std::memset(r.ch, ' ', static_cast<size_t>(column_));
  std::memset(r.attr, text_attribute_, static_cast<size_t>(column_));
}

void TallScreen::WriteInPlace(uint8_t byte) {
  reached_ = std::max(reached_, row_);
  if (row_ < next_out_ || row_ > row_limit_) return;
  RowCells& r = Open(row_);
  r.ch[column_ - 1] = byte;
  r.attr[column_ - 1] = text_attribute_;
}

static_assert(DrawTarget<TallScreen>);

void TallScreen::HandOnAbove(int64_t row) {
  row = std::min(row, row_limit_ == kNoLimit ? row : row_limit_ + 1);
  for (; next_out_ < row; ++next_out_) {
    sink_.TakeRow(next_out_ < open_end_
                      ? ring_[static_cast<size_t>(next_out_) & (ring_.size() - 1)]
                      : blank_row_);
  }
  open_end_ = std::max(open_end_, next_out_);
}

void TallScreen::StartLine(int64_t row) {
  line_row_ = std::max(line_row_, row);
  reached_ = std::max(reached_, row);
  HandOnAbove(std::min(row, row_));
}

void TallScreen::Finish() { Finish(reached_); }

void TallScreen::Finish(int64_t rows) { HandOnAbove(std::max<int64_t>(1, rows) + 1); }

std::bitset<128> TallScreen::HighBytesOpen() const {
  std::bitset<128> held;
  for (int64_t row = next_out_; row < open_end_; ++row) {
    const RowCells& cells = ring_[static_cast<size_t>(row) & (ring_.size() - 1)];
    for (const uint8_t ch : cells.ch) {
      if (ch >= 128) held.set(ch - 128);
    }
  }
  return held;
}

}  // namespace mview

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

void TallScreen::MoveCursor(int column, int64_t row) {
  if (column < 1 || column > kColumns || row < next_out_) return;
  column_ = column;
  row_ = row;
  // The line's first position moves the cursor off the row the last line
  // left it on, which is then final.
  if (row_ > next_out_ && line_row_ > next_out_) HandOnAbove(std::min(row_, line_row_));
}

void TallScreen::Put(uint8_t byte) {
  switch (byte) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (column_ > 1) --column_;
      return;
    case 13:
      column_ = 1;
      return;
    case 10:
      ++row_;
      return;
    default:
      reached_ = std::max(reached_, row_);
      if (row_ <= row_limit_) {
        RowCells& r = Open(row_);
        r.ch[column_ - 1] = byte;
        r.attr[column_ - 1] = text_attribute_;
      }
      if (column_ < kColumns) {
        ++column_;
      } else {
        column_ = 1;
        ++row_;
      }
  }
}

void TallScreen::PutPlain(const uint8_t* bytes, size_t count) {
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

namespace {

// Where the first 7 or 8 of `ch[from, count)` is, or `count`: eight bytes
// at a time, a byte that equals one of them making a zero byte of the word
// xor its pattern, which the classic test finds (its false hits lie only
// above a true one).
size_t NextBellOrBackspace(const uint8_t* ch, size_t from, size_t count) {
  constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  auto has_zero = [](uint64_t x) { return ((x - kOnes) & ~x & kTops) != 0; };
  size_t i = from;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, ch + i, 8);
    if (has_zero(word ^ (kOnes * 7)) || has_zero(word ^ (kOnes * 8))) break;
  }
  for (; i < count; ++i) {
    if (ch[i] == 7 || ch[i] == 8) return i;
  }
  return count;
}

}  // namespace

bool TallScreen::SetCells(int column, int64_t row, const uint8_t* ch, const uint8_t* attrs,
                          size_t count) {
  bool drawn = false;
  RowCells* r = row <= row_limit_ ? &Open(row) : nullptr;
  for (size_t i = 0; i < count;) {
    const size_t stop = NextBellOrBackspace(ch, i, count);
    if (stop > i) {
      drawn = true;
      if (r != nullptr) {
        std::memcpy(r->ch + column - 1 + i, ch + i, stop - i);
        std::memcpy(r->attr + column - 1 + i, attrs + i, stop - i);
      }
    }
    i = stop + 1;  // past the bell or backspace, whose cell stays
  }
  if (drawn) reached_ = std::max(reached_, row);
  return drawn;
}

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

void TallScreen::Finish() { HandOnAbove(std::max<int64_t>(1, reached_) + 1); }

}  // namespace mview

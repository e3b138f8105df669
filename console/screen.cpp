#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace mview {

Screen::Screen() {
  for (Row& r : rows_) BlankRow(r);
}

void Screen::BlankRow(Row& r) {
  std::memset(r.ch, ' ', kColumns);
  std::memset(r.attr, text_attribute_, kColumns);
}

void Screen::Clear() {
  for (Row& r : rows_) BlankRow(r);
  top_ = 0;
  column_ = 1;
  row_ = 1;
}

void Screen::ClearToLineEnd() {
  Row& r = RowAt(row_);
  std::memset(r.ch + column_ - 1, ' ', kColumns - column_ + 1);
  std::memset(r.attr + column_ - 1, text_attribute_, kColumns - column_ + 1);
}

void Screen::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  top_ = RingIndex(top_ + 1);
  BlankRow(RowAt(kRows));
}

void Screen::Put(uint8_t byte) {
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
      LineFeed();
      return;
    default: {
      Row& r = RowAt(row_);
      r.ch[column_ - 1] = byte;
      r.attr[column_ - 1] = text_attribute_;
      if (column_ < kColumns) {
        ++column_;
      } else {
        column_ = 1;
        LineFeed();
      }
    }
  }
}

void Screen::WriteAcross(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    Row& r = RowAt(row_);
    size_t room = static_cast<size_t>(kColumns - column_ + 1);
    size_t n = std::min(room, count);
    CopyShort(r.ch + column_ - 1, bytes, n);
    FillShort(r.attr + column_ - 1, text_attribute_, n);
    bytes += n;
    count -= n;
    if (n == room) {
      column_ = 1;
      LineFeed();
    } else {
      column_ += static_cast<int>(n);
    }
  }
}

void Screen::Write(const uint8_t* bytes, size_t count) {
  const uint8_t* end = bytes + count;
  while (bytes < end) {
    const uint8_t* run = bytes;
    while (run < end && !IsControl(*run)) ++run;
    if (run > bytes) WritePlain(bytes, static_cast<size_t>(run - bytes));
    if (run == end) return;
    Put(*run);
    bytes = run + 1;
  }
}

}  // namespace mview

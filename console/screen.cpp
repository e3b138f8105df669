#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace mview {
namespace {

// Copies of at most 80 bytes by overlapping word moves: a string
// instruction's start-up costs more than such a run.
void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

Screen::Screen() {
  for (Row& r : rows_) BlankRow(r);
}

void Screen::BlankRow(Row& r) const {
  std::memset(r.ch, ' ', kColumns);
  std::memset(r.attr, text_attribute_, kColumns);
}

void Screen::Clear() {
  run_active_ = false;  // all of it is blanked anyway
  for (Row& r : rows_) BlankRow(r);
  top_ = 0;
  column_ = 1;
  row_ = 1;
}

void Screen::ClearToLineEnd() {
  Commit();
  Row& r = RowAt(row_);
  std::memset(r.ch + column_ - 1, ' ', kColumns - column_ + 1);
  std::memset(r.attr + column_ - 1, text_attribute_, kColumns - column_ + 1);
}

void Screen::LineFeed() const {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  top_ = RingIndex(top_ + 1);
  BlankRow(RowAt(kRows));
}

void Screen::Put(uint8_t byte) {
  Commit();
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

void Screen::WritePlain(const uint8_t* bytes, size_t count) {
  // Through a padded copy, so that the stage can take whole blocks.
  uint8_t block[kColumns + kWriteSlack];
  while (count > 0) {
    size_t n = std::min<size_t>(count, kColumns);
    std::memcpy(block, bytes, n);
    WritePadded(block, n);
    bytes += n;
    count -= n;
  }
}

size_t Screen::MakeRoom(size_t count) {
  if (!run_active_) {
    run_active_ = true;
    run_start_ = (row_ - 1) * kColumns + column_ - 1;
    run_length_ = 0;
    staged_ = 0;
  }
  if (count > kStageKept) {
    // Only the last cells of so long a write can stay on the screen.
    run_length_ += static_cast<int64_t>(count - kStageKept);
    staged_ = 0;
    count = kStageKept;
  }
  if (staged_ + count > kStageCells) {
    std::memmove(stage_ch_, stage_ch_ + staged_ - kStageKept, kStageKept);
    std::memmove(stage_attr_, stage_attr_ + staged_ - kStageKept, kStageKept);
    staged_ = kStageKept;
  }
  return count;
}

void Screen::WritePaddedSlowly(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  size_t kept = MakeRoom(count);
  Stage(bytes + (count - kept), kept);
}

void Screen::WriteSpaces(size_t count) {
  if (count == 0) return;
  size_t kept = MakeRoom(count);
  std::memset(stage_ch_ + staged_, ' ', kept);
  std::memset(stage_attr_ + staged_, text_attribute_, kept);
  staged_ += kept;
  run_length_ += static_cast<int64_t>(kept);
}

void Screen::CommitRun() const {
  run_active_ = false;
  const int64_t start = run_start_;
  const int64_t end = run_start_ + run_length_;
  const int64_t last_row = end / kColumns;
  const int64_t scrolls = last_row > kRows - 1 ? last_row - (kRows - 1) : 0;
  const int64_t stage_first = end - static_cast<int64_t>(staged_);
  const int old_top = top_;
  top_ = static_cast<int>((old_top + scrolls) % kRows);
  // Only the rows the run reached, as far as they are still on the screen.
  const int64_t first = std::max(scrolls, start / kColumns);
  const int64_t last = std::min(scrolls + kRows - 1, last_row);
  for (int64_t line = first; line <= last; ++line) {  // the run's linear rows
    const int64_t row_begin = line * kColumns;
    const int64_t row_end = row_begin + kColumns;
    const int64_t from = std::max(row_begin, start);
    const int64_t to = std::min(row_end, end);
    if (line < kRows && from >= to) continue;  // an untouched row
    Row& r = rows_[(old_top + line) % kRows];
    if (line >= kRows && to < row_end) {
      // A row the run scrolled in: blank past the run's end, in the
      // attribute of the character that scrolled it in.
      uint8_t blank = stage_attr_[row_begin - 1 - stage_first];
      size_t offset = static_cast<size_t>(std::max(to, row_begin) - row_begin);
      std::memset(r.ch + offset, ' ', kColumns - offset);
      std::memset(r.attr + offset, blank, kColumns - offset);
    }
    if (from < to) {
      size_t offset = static_cast<size_t>(from - row_begin);
      size_t n = static_cast<size_t>(to - from);
      CopyShort(r.ch + offset, stage_ch_ + (from - stage_first), n);
      CopyShort(r.attr + offset, stage_attr_ + (from - stage_first), n);
    }
  }
  row_ = static_cast<int>((end - scrolls * kColumns) / kColumns) + 1;
  column_ = static_cast<int>(end % kColumns) + 1;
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

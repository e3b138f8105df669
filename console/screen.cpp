#include "console/screen.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace mview {
namespace {

// Copies exactly `n` bytes, by overlapping word moves: a string
// instruction's start-up costs more than a run of a line's length.
inline void CopyExact(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {  // 1 to 3 bytes: the first, the middle and the last
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Sets exactly `n` bytes to `value`, by overlapping word stores, for the
// same reason.
inline void FillExact(uint8_t* to, uint8_t value, size_t n) {
  const uint64_t v = 0x0101010101010101u * value;
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) {
      std::memcpy(to + i, &v, 8);
      std::memcpy(to + i + 8, &v, 8);
    }
    std::memcpy(to + n - 16, &v, 8);
    std::memcpy(to + n - 8, &v, 8);
  } else if (n >= 8) {
    std::memcpy(to, &v, 8);
    std::memcpy(to + n - 8, &v, 8);
  } else if (n >= 4) {
    std::memcpy(to, &v, 4);
    std::memcpy(to + n - 4, &v, 4);
  } else if (n > 0) {
    to[0] = value;
    to[n / 2] = value;
    to[n - 1] = value;
  }
}

// Copies `n` bytes in blocks of 16, the first whatever `n` is: up to 16
// bytes past `from + n` are read and as many past `to + n` written, for
// storage with room behind it.
inline void CopyBlocks(uint8_t* to, const uint8_t* from, size_t n) {
  std::memcpy(to, from, 16);
  for (size_t i = 16; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

inline bool IsBellOrBackspace(uint8_t byte) { return byte == 7 || byte == 8; }

// The first of bytes [from, n) that is no backspace, or n. Reads whole
// blocks, as NextBellOrBackspace() does.
inline size_t EndOfBackspaces(const uint8_t* ch, size_t from, size_t n) {
#if defined(__x86_64__)
  const __m128i backspace = _mm_set1_epi8(8);
  for (size_t i = from; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch + i));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backspace))) & 0xFFFF;
    if (others != 0) return std::min(n, i + static_cast<size_t>(__builtin_ctz(others)));
  }
  return n;
#else
  size_t i = from;
  while (i < n && ch[i] == 8) ++i;
  return i;
#endif
}

// From a backspace at `i`: past each backspace and cell that another
// backspace and cell follow, to the last of them. Reads whole blocks, as
// NextBellOrBackspace() does.
inline size_t PastOverstrikes(const uint8_t* ch, size_t i, size_t n) {
#if defined(__x86_64__)
  const __m128i shift = _mm_set1_epi8(121), bound = _mm_set1_epi8(-126);
  const __m128i backspace = _mm_set1_epi8(8);
  for (;;) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch + i));
    const unsigned backspaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backspace)));
    const unsigned controls =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(x, shift), bound)));
    // Bit 2p: the pair at i + 2p is a backspace and a cell.
    const unsigned pairs = backspaces & ~(controls >> 1) & 0x5555;
    const size_t whole = std::min<size_t>(
        static_cast<size_t>(__builtin_ctz(~pairs & 0x15555)) / 2, (n - i) / 2);
    if (whole == 8) {
      i += 14;  // the eighth stays, until what follows it is known
      continue;
    }
    return whole >= 2 ? i + 2 * (whole - 1) : i;
  }
#else
  while (i + 3 < n && !IsBellOrBackspace(ch[i + 1]) && ch[i + 2] == 8 &&
         !IsBellOrBackspace(ch[i + 3])) {
    i += 2;
  }
  return i;
#endif
}

// The first of bytes [from, n) that is a bell or a backspace, or n. Reads
// whole blocks up to 15 bytes past n, which a run with room behind it has.
inline size_t NextBellOrBackspace(const uint8_t* ch, size_t from, size_t n) {
#if defined(__x86_64__)
  // 7 and 8 are the bytes that 121 takes to -128 and -127, the only two
  // below -126 as signed bytes.
  const __m128i shift = _mm_set1_epi8(121), bound = _mm_set1_epi8(-126);
  for (size_t i = from; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch + i));
    const int hits = _mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(x, shift), bound));
    if (hits != 0) return std::min(n, i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits))));
  }
  return n;
#else
  // Eight bytes at a time, each tested for being 7 or 8 by whether it is
  // zero once either is taken away (the lowest such byte is found exactly).
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  for (size_t i = from; i < n; i += 8) {
    uint64_t x;
    std::memcpy(&x, ch + i, 8);
    const uint64_t bells = x ^ (7 * kOnes), backspaces = x ^ (8 * kOnes);
    const uint64_t zero =
        ((bells - kOnes) & ~bells & kHighs) | ((backspaces - kOnes) & ~backspaces & kHighs);
    if (zero != 0) return std::min(n, i + static_cast<size_t>(__builtin_ctzll(zero)) / 8);
  }
  return n;
#endif
}

}  // namespace

// A pending run.
//
// Plain writes at the cursor (WritePlain, WriteSpaces, WriteCells) do not go
// to the rows one by one: they are appended to a run, the linear positions
// [start, start + length) counted from (1, 1) of the rows as they stood
// when it began, 80 to a row, before any of its scrolling; the cursor
// stands at start + length. Of its cells only the last kKept are held,
// since no more can stay on the screen. A backspace (not at column 1) takes
// the cursor back a place and leaves the cell it passes on the screen: the
// run holds such cells past the cursor (`ahead`, never past the cursor's
// row, since a backspace stops at column 1), and the next writes overwrite
// them. A bell touches nothing. The run is laid on the rows (SettleRun) as
// soon as anything else happens to the screen, touching only the rows it
// reached; the accessors lay it over a copy of a row instead, so that they
// change nothing. A long run so costs its last 25 rows, not one scroll for
// each row it passed through, and a backspace in it a few instructions.
namespace {
constexpr size_t kKept = 2 * kColumns + kColumns * kRows;
}  // namespace

Screen::Screen() {
  for (RowCells& r : rows_) BlankRow(r);
}

RowCells& Screen::RingRow(int row) {
  int index = top_ + row - 1;
  return rows_[index >= kRows ? index - kRows : index];
}

const RowCells& Screen::RingRow(int row) const {
  int index = top_ + row - 1;
  return rows_[index >= kRows ? index - kRows : index];
}

void Screen::BlankRow(RowCells& r) const {
  std::memset(r.ch, ' ', kColumns);
  std::memset(r.attr, text_attribute_, kColumns);
}

int64_t Screen::RunScrolls() const {
  const int64_t last_line = (run_.start + run_.length) / kColumns;
  return last_line > kRows - 1 ? last_line - (kRows - 1) : 0;
}

int Screen::cursor_column() const {
  if (!run_.active) return column_;
  return static_cast<int>((run_.start + run_.length) % kColumns) + 1;
}

int Screen::cursor_row() const {
  if (!run_.active) return row_;
  return static_cast<int>((run_.start + run_.length) / kColumns - RunScrolls()) + 1;
}

RowCells Screen::Row(int row) const {
  if (!run_.active) return RingRow(row);
  const int64_t line = RunScrolls() + row - 1;
  // A line the run scrolled in is laid whole; any other starts as it stood.
  RowCells r = line < kRows ? rows_[(top_ + line) % kRows] : RowCells{};
  LayLine(line, r);
  return r;
}

Cell Screen::At(int column, int row) const {
  if (!run_.active) {
    const RowCells& r = RingRow(row);
    return Cell{r.ch[column - 1], r.attr[column - 1]};
  }
  RowCells r = Row(row);
  return Cell{r.ch[column - 1], r.attr[column - 1]};
}

void Screen::Clear() {
  run_.active = false;  // all of it is blanked anyway
  for (RowCells& r : rows_) BlankRow(r);
  top_ = 0;
  column_ = 1;
  row_ = 1;
}

void Screen::ClearToLineEnd() {
  SettleRun();
  RowCells& r = RingRow(row_);
  std::memset(r.ch + column_ - 1, ' ', kColumns - column_ + 1);
  std::memset(r.attr + column_ - 1, text_attribute_, kColumns - column_ + 1);
}

void Screen::ClearToLineStart() {
  SettleRun();
  RowCells& r = RingRow(row_);
  std::memset(r.ch, ' ', static_cast<size_t>(column_));
  std::memset(r.attr, text_attribute_, static_cast<size_t>(column_));
}

void Screen::MoveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  // Asking for the place a run has reached keeps the run going.
  if (run_.active && (row - 1) * kColumns + column - 1 == run_.start + run_.length) return;
  SettleRun();
  column_ = column;
  row_ = row;
}

void Screen::SetCell(int column, int row, Cell cell) {
  SettleRun();
  RowCells& r = RingRow(row);
  r.ch[column - 1] = cell.ch;
  r.attr[column - 1] = cell.attr;
}

void Screen::LineFeed() {
  if (row_ < kRows) {
    ++row_;
  } else {
    ScrollUp();
  }
}

void Screen::ScrollUp() {
  SettleRun();
  top_ = top_ + 1 == kRows ? 0 : top_ + 1;
  BlankRow(RingRow(kRows));
}

void Screen::Put(uint8_t byte) {
  // A bell touches no cell and leaves the cursor: a pending run goes on.
  if (byte == kBellByte) {
    ++bells_;
    return;
  }
  // Nor does a backspace need the run laid, once it holds a cell.
  if (byte == kBackspaceByte && run_.active && run_.kept > 0) {
    BackspaceInRun();
    return;
  }
  SettleRun();
  if (!IsCursorControl(byte)) {
    RowCells& r = RingRow(row_);
    r.ch[column_ - 1] = byte;
    r.attr[column_ - 1] = text_attribute_;
  }
  const CursorPosition next = StepCursor({column_, row_}, byte);
  column_ = next.column;
  if (next.row > row_) LineFeed();  // the last row scrolls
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

size_t Screen::MakeRoom(size_t count) {
  if (!run_.active) {
    run_.active = true;
    run_.start = (row_ - 1) * kColumns + column_ - 1;
    run_.length = 0;
    run_.kept = 0;
    run_.ahead = 0;
  }
  if (count > kKept) {
    // Only the last cells of so long a write can stay on the screen; it
    // covers every cell held past the cursor.
    run_.length += static_cast<int64_t>(count - kKept);
    run_.kept = 0;
    run_.ahead = 0;
    count = kKept;
  }
  if (run_.kept + run_.ahead + count > PendingRun::kCells) {
    std::memmove(run_.ch, run_.ch + run_.kept - kKept, kKept + run_.ahead);
    std::memmove(run_.attr, run_.attr + run_.kept - kKept, kKept + run_.ahead);
    run_.kept = kKept;
  }
  return count;
}

void Screen::BackspaceInRun() {
  const int column = static_cast<int>((run_.start + run_.length) % kColumns) + 1;
  if (StepCursor({column, 0}, kBackspaceByte).column == column) return;  // at column 1
  --run_.kept;
  --run_.length;
  ++run_.ahead;
}

void Screen::WritePlain(const uint8_t* bytes, size_t count) {
  // Through a copy with room behind it.
  uint8_t block[kColumns + PaddedBytes::kRoom];
  while (count > 0) {
    size_t n = std::min<size_t>(count, kColumns);
    std::memcpy(block, bytes, n);
    WritePlain(PaddedBytes::WithRoomBehind(block, n));
    bytes += n;
    count -= n;
  }
}

void Screen::WritePlain(PaddedBytes run) {
  // A write that ends short of the row's last column, with no run pending,
  // goes straight to its row: it can neither wrap nor scroll.
  if (!run_.active && column_ + run.size() <= kColumns) {
    RowCells& r = RingRow(row_);
    CopyExact(r.ch + column_ - 1, run.data(), run.size());
    FillExact(r.attr + column_ - 1, text_attribute_, run.size());
    column_ += static_cast<int>(run.size());
    return;
  }
  // Fewer cells than a backspace left past the cursor: exactly, so that
  // the rest stay.
  if (run_.active && run_.ahead > run.size()) {
    uint8_t attrs[kColumns];
    std::memset(attrs, text_attribute_, run.size());
    AppendCells(run.data(), attrs, run.size());
    return;
  }
  // The usual case, a line's worth going on with a run, needs no room made.
  if (!run_.active || run.size() > kKept ||
      run_.kept + run_.ahead + run.size() > PendingRun::kCells) {
    WritePlainMakingRoom(run);
    return;
  }
  // The cells are appended as always a whole first PaddedBytes::kRoom bytes,
  // which hold most runs and cost no test on the run's length, then 16-byte
  // blocks. The run's storage has room past its end for the excess.
  constexpr size_t kFirst = PaddedBytes::kRoom;
  const uint8_t attribute = text_attribute_;
  uint8_t* ch = run_.ch + run_.kept;
  uint8_t* attr = run_.attr + run_.kept;
  std::memcpy(ch, run.data(), kFirst);
  std::memset(attr, attribute, kFirst);
  for (size_t i = kFirst; i < run.size(); i += 16) {
    std::memcpy(ch + i, run.data() + i, 16);
    std::memset(attr + i, attribute, 16);
  }
  run_.kept += run.size();
  run_.length += static_cast<int64_t>(run.size());
  run_.ahead = 0;  // no more than the run covered
}

void Screen::WritePlainMakingRoom(PaddedBytes run) {
  if (run.size() == 0) return;
  WritePlain(run.Part(run.size() - MakeRoom(run.size()), run.size()));
}

void Screen::AppendCells(const uint8_t* ch, const uint8_t* attrs, size_t count) {
  if (!run_.active && column_ + count <= kColumns) {
    RowCells& r = RingRow(row_);
    CopyExact(r.ch + column_ - 1, ch, count);
    CopyExact(r.attr + column_ - 1, attrs, count);
    column_ += static_cast<int>(count);
    return;
  }
  if (!run_.active || count > kKept || run_.kept + run_.ahead + count > PendingRun::kCells) {
    const size_t kept = MakeRoom(count);
    ch += count - kept;
    attrs += count - kept;
    count = kept;
  }
  CopyExact(run_.ch + run_.kept, ch, count);
  CopyExact(run_.attr + run_.kept, attrs, count);
  run_.kept += count;
  run_.length += static_cast<int64_t>(count);
  run_.ahead = run_.ahead > count ? run_.ahead - count : 0;
}

void Screen::WriteCells(PaddedBytes cells, PaddedBytes attrs) {
  const uint8_t* const ch = cells.data();
  const uint8_t* const at = attrs.data();
  const size_t n = cells.size();
  uint64_t bells = 0;
  size_t i = 0;
  while (i < n) {
    if (!run_.active && n - i < 2 * kColumns) {
      // A few cells: pieces that fit their row go straight to it, and
      // backspaces move the cursor, until a piece starts a run.
      const size_t j = NextBellOrBackspace(ch, i, n);
      if (j > i) {
        AppendCells(ch + i, at + i, j - i);
        i = j;
        continue;
      }
      for (; i < n; ++i) {
        if (ch[i] == 7) {
          ++bells;
        } else if (ch[i] != 8) {
          break;
        } else if (column_ > 1) {
          --column_;
        }
      }
      continue;
    }
    MakeRoom(0);  // a run, if none is pending
    // In a run: its state in locals, which the stores of cells cannot be
    // taken to change, written back when the run needs more than they do.
    size_t kept = run_.kept, ahead = run_.ahead;
    int64_t length = run_.length;
    size_t column = static_cast<size_t>((run_.start + length) % kColumns);  // the cursor's, from 0
    auto store = [&] {
      run_.kept = kept;
      run_.ahead = ahead;
      run_.length = length;
    };
    bool left_run = false;
    while (i < n && !left_run) {
      const size_t j = NextBellOrBackspace(ch, i, n);
      const size_t piece = j - i;
      if (piece > kKept || kept + ahead + piece > PendingRun::kCells) {
        store();
        AppendCells(ch + i, at + i, piece);  // makes room
        kept = run_.kept;
        ahead = run_.ahead;
        length = run_.length;
        column = static_cast<size_t>((run_.start + length) % kColumns);
      } else if (piece > 0) {
        if (ahead > piece) {
          CopyExact(run_.ch + kept, ch + i, piece);
          CopyExact(run_.attr + kept, at + i, piece);
          ahead -= piece;
        } else {
          CopyBlocks(run_.ch + kept, ch + i, piece);
          CopyBlocks(run_.attr + kept, at + i, piece);
          ahead = 0;
        }
        kept += piece;
        length += static_cast<int64_t>(piece);
        column += piece;
        if (column >= kColumns) column %= kColumns;
      }
      // The bells and backspaces that follow. A backspace, a cell, a
      // backspace and a cell leave what the last two do, from any column:
      // the second cell where the first was, and the cursor where it was.
      for (i = j; i < n; ++i) {
        const uint8_t byte = ch[i];
        if (byte == 7) {
          ++bells;
        } else if (byte != 8) {
          break;
        } else {
          i = PastOverstrikes(ch, i, n);
          // These backspaces take the cursor back, as far as column 1.
          const size_t end = EndOfBackspaces(ch, i, n);
          const size_t back = std::min(end - i, column);
          i = end - 1;
          if (back > kept) {
            // The cells behind the cursor are on the rows, not in the run.
            store();
            SettleRun();
            column_ -= static_cast<int>(back);
            ++i;
            left_run = true;
            break;
          }
          kept -= back;
          length -= static_cast<int64_t>(back);
          ahead += back;
          column -= back;
        }
      }
    }
    if (!left_run) store();
  }
  bells_ += bells;
  if (n > 0) text_attribute_ = at[n - 1];
}

void Screen::WriteSpaces(size_t count) {
  if (count == 0) return;
  size_t kept = MakeRoom(count);
  std::memset(run_.ch + run_.kept, ' ', kept);
  std::memset(run_.attr + run_.kept, text_attribute_, kept);
  run_.kept += kept;
  run_.length += static_cast<int64_t>(kept);
  run_.ahead = run_.ahead > kept ? run_.ahead - kept : 0;
}

void Screen::LayLine(int64_t line, RowCells& r) const {
  const int64_t end = run_.start + run_.length;  // the cursor
  const int64_t first_kept = end - static_cast<int64_t>(run_.kept);
  const int64_t row_begin = line * kColumns;
  const int64_t row_end = row_begin + kColumns;
  const int64_t from = std::max(row_begin, run_.start);
  const int64_t to = std::min(row_end, end + static_cast<int64_t>(run_.ahead));
  if (line >= kRows && to < row_end) {
    // A row the run scrolled in: blank past the run's end, in the attribute
    // of the character that scrolled it in.
    uint8_t blank = run_.attr[row_begin - 1 - first_kept];
    size_t offset = static_cast<size_t>(std::max(to, row_begin) - row_begin);
    FillExact(r.ch + offset, ' ', kColumns - offset);
    FillExact(r.attr + offset, blank, kColumns - offset);
  }
  if (from < to) {
    size_t offset = static_cast<size_t>(from - row_begin);
    size_t n = static_cast<size_t>(to - from);
    CopyExact(r.ch + offset, run_.ch + (from - first_kept), n);
    CopyExact(r.attr + offset, run_.attr + (from - first_kept), n);
  }
}

void Screen::SettleRun() {
  if (!run_.active) return;
  run_.active = false;
  const int64_t end = run_.start + run_.length;
  const int64_t scrolls = RunScrolls();
  // Only the rows the run reached, as far as they are still on the screen.
  const int64_t first = std::max(scrolls, run_.start / kColumns);
  const int64_t last = std::min(scrolls + kRows - 1, end / kColumns);
  for (int64_t line = first; line <= last; ++line) LayLine(line, rows_[(top_ + line) % kRows]);
  top_ = static_cast<int>((top_ + scrolls) % kRows);
  row_ = static_cast<int>(end / kColumns - scrolls) + 1;
  column_ = static_cast<int>(end % kColumns) + 1;
}

}  // namespace mview

// The emulated PC text screen: 80 x 25 cells of a character byte and an
// attribute byte, a cursor and the current attribute. Pure model: no I/O.
#ifndef MVIEW_CONSOLE_SCREEN_H_
#define MVIEW_CONSOLE_SCREEN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mview {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
  uint8_t ch;
  uint8_t attr;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  /// A blank screen in attribute 7 with the cursor at (1, 1).
  Screen();

  uint8_t text_attribute() const { return text_attribute_; }
  void set_text_attribute(uint8_t attr) { text_attribute_ = attr; }

  /// Cursor position, counted from 1: column 1..80, row 1..25.
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }

  /// Every cell becomes a space in the current attribute; cursor to (1, 1).
  void Clear();
  /// Spaces from the cursor to the end of its row; the cursor stays.
  void ClearToLineEnd();
  /// Moves the cursor; a position off the screen is ignored.
  void MoveCursor(int column, int row) {
    if (column >= 1 && column <= kColumns && row >= 1 && row <= kRows) {
      column_ = column;
      row_ = row;
    }
  }

  /// Draws one byte at the cursor: 7 rings the bell, 8 moves left (not past
  /// column 1), 13 goes to column 1, 10 goes down or scrolls on the last row;
  /// any other byte is drawn and the cursor advances, wrapping past column 80
  /// to the next row and scrolling on the last row.
  void Put(uint8_t byte);
  /// Put() for each byte in turn, with runs of drawable bytes copied at once.
  void Write(const uint8_t* bytes, size_t count);
  /// Write() for bytes known to hold none of 7, 8, 10, 13.
  void WritePlain(const uint8_t* bytes, size_t count) {
    size_t room = static_cast<size_t>(kColumns - column_ + 1);
    if (count < room) {
      // Within the cursor's row: the usual case.
      Row& r = RowAt(row_);
      CopyShort(r.ch + column_ - 1, bytes, count);
      FillShort(r.attr + column_ - 1, text_attribute_, count);
      column_ += static_cast<int>(count);
    } else {
      WriteAcross(bytes, count);
    }
  }

  Cell At(int column, int row) const {
    const Row& r = RowAt(row);
    return Cell{r.ch[column - 1], r.attr[column - 1]};
  }
  const uint8_t* Chars(int row) const { return RowAt(row).ch; }
  const uint8_t* Attrs(int row) const { return RowAt(row).attr; }

  /// How many bells have rung since the screen was made.
  uint64_t bells() const { return bells_; }

  static bool IsControl(uint8_t byte) {
    return byte == 7 || byte == 8 || byte == 10 || byte == 13;
  }

 private:
  struct Row {
    uint8_t ch[kColumns];
    uint8_t attr[kColumns];
  };

  // Rows form a ring so that scrolling moves one index and blanks one row.
  // Copies and fills of fewer than 80 bytes, by overlapping word moves: a
  // string instruction's start-up costs more than such a run.
  static void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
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
  static void FillShort(uint8_t* to, uint8_t value, size_t n) {
    if (n >= 16) {
      struct Block {
        uint64_t a, b;
      } block;
      block.a = block.b = 0x0101010101010101ull * value;
      for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(to + i, &block, 16);
      std::memcpy(to + n - 16, &block, 16);
    } else if (n >= 8) {
      uint64_t word = 0x0101010101010101ull * value;
      std::memcpy(to, &word, 8);
      std::memcpy(to + n - 8, &word, 8);
    } else if (n >= 4) {
      uint32_t word = 0x01010101u * value;
      std::memcpy(to, &word, 4);
      std::memcpy(to + n - 4, &word, 4);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = value;
    }
  }
  static int RingIndex(int index) { return index >= kRows ? index - kRows : index; }
  Row& RowAt(int row) { return rows_[RingIndex(top_ + row - 1)]; }
  const Row& RowAt(int row) const { return rows_[RingIndex(top_ + row - 1)]; }
  void WriteAcross(const uint8_t* bytes, size_t count);
  void BlankRow(Row& r);
  void LineFeed();

  Row rows_[kRows];
  int top_ = 0;
  int column_ = 1;
  int row_ = 1;
  uint8_t text_attribute_ = 7;
  uint64_t bells_ = 0;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_SCREEN_H_

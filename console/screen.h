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
/// Bytes past a run that Screen::WritePadded() may read.
inline constexpr size_t kWriteSlack = 64;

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
  int cursor_column() const {
    Commit();
    return column_;
  }
  int cursor_row() const {
    Commit();
    return row_;
  }

  /// Every cell becomes a space in the current attribute; cursor to (1, 1).
  void Clear();
  /// Spaces from the cursor to the end of its row; the cursor stays.
  void ClearToLineEnd();
  /// Moves the cursor; a position off the screen is ignored.
  void MoveCursor(int column, int row) {
    if (column >= 1 && column <= kColumns && row >= 1 && row <= kRows) {
      // Asking for the place a run of writes has reached keeps the run going.
      if (run_active_ && (row - 1) * kColumns + column - 1 == RunEndPosition()) {
        return;
      }
      Commit();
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
  void WritePlain(const uint8_t* bytes, size_t count);
  /// WritePlain() for bytes followed by kWriteSlack more that may be read.
  void WritePadded(const uint8_t* bytes, size_t count) {
    if (run_active_ && count <= size_t{kColumns} * 4 && staged_ + count <= kStageCells) {
      Stage(bytes, count);  // the usual case: a run goes on
    } else {
      WritePaddedSlowly(bytes, count);
    }
  }

  /// WritePlain() of `count` spaces, at a cost that does not grow past a
  /// screenful.
  void WriteSpaces(size_t count);

  Cell At(int column, int row) const {
    Commit();
    const Row& r = RowAt(row);
    return Cell{r.ch[column - 1], r.attr[column - 1]};
  }
  const uint8_t* Chars(int row) const {
    Commit();
    return RowAt(row).ch;
  }
  const uint8_t* Attrs(int row) const {
    Commit();
    return RowAt(row).attr;
  }

  /// How many bells have rung since the screen was made.
  uint64_t bells() const { return bells_; }

  static bool IsControl(uint8_t byte) { return byte == 7 || byte == 8 || byte == 10 || byte == 13; }

 private:
  struct Row {
    uint8_t ch[kColumns];
    uint8_t attr[kColumns];
  };

  // Rows form a ring so that scrolling moves one index and blanks one row.
  static int RingIndex(int index) { return index >= kRows ? index - kRows : index; }
  Row& RowAt(int row) const { return rows_[RingIndex(top_ + row - 1)]; }
  void BlankRow(Row& r) const;
  void LineFeed() const;

  // Runs of plain writes at the cursor are kept in a stage and put on the
  // screen at once when something else happens or the screen is looked at.
  // A long run then costs its last 25 rows, not one scroll for each row it
  // passed through. A run is the linear positions [start, start + length)
  // counted from (1, 1), 80 to a row, before any of its scrolling.
  int64_t RunEndPosition() const { return run_start_ + run_length_; }
  void Commit() const {
    if (run_active_) CommitRun();
  }
  void CommitRun() const;
  void WritePaddedSlowly(const uint8_t* bytes, size_t count);
  // Starts a run if none is going and makes room in the stage for `count`
  // more cells, of which it keeps the last kStageKept; returns how many of
  // them are to be staged.
  size_t MakeRoom(size_t count);
  // Appends cells to the stage: always a whole first kWriteSlack bytes,
  // which hold most runs and cost no branch on the run's length, then
  // 16-byte blocks. The stage has room past its end for the excess.
  void Stage(const uint8_t* bytes, size_t count) {
    uint8_t* ch = stage_ch_ + staged_;
    uint8_t* attr = stage_attr_ + staged_;
    uint8_t fill[kWriteSlack];
    std::memset(fill, text_attribute_, kWriteSlack);
    std::memcpy(ch, bytes, kWriteSlack);
    std::memcpy(attr, fill, kWriteSlack);
    for (size_t i = kWriteSlack; i < count; i += 16) {
      std::memcpy(ch + i, bytes + i, 16);
      std::memcpy(attr + i, fill, 16);
    }
    staged_ += count;
    run_length_ += static_cast<int64_t>(count);
  }

  static constexpr size_t kStageCells = 8192;
  static constexpr size_t kStageKept = 2 * kColumns + kColumns * kRows;

  mutable Row rows_[kRows];
  mutable int top_ = 0;
  mutable int column_ = 1;
  mutable int row_ = 1;
  uint8_t text_attribute_ = 7;
  uint64_t bells_ = 0;

  mutable bool run_active_ = false;
  int64_t run_start_ = 0;
  int64_t run_length_ = 0;
  size_t staged_ = 0;  // the run's last cells held in the stage
  uint8_t stage_ch_[kStageCells + kWriteSlack + 16];
  uint8_t stage_attr_[kStageCells + kWriteSlack + 16];
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_SCREEN_H_

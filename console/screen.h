// The emulated PC text screen: 80 x 25 cells of a character byte and an
// attribute byte, a cursor and the current attribute. Pure model: no I/O.
//
// Every accessor shows the screen as every write so far has left it, and
// none of them changes anything.
#ifndef MVIEW_CONSOLE_SCREEN_H_
#define MVIEW_CONSOLE_SCREEN_H_

#include <cstddef>
#include <cstdint>

#include "common/padded_bytes.h"
#include "console/cursor_step.h"

namespace mview {

/// How far the cursor moves on, after a cell is drawn, before the cell is on
/// no row of the screen, wherever it was: the cursor goes down a row or
/// stays on it but never up (a backspace stops at column 1), and each row it
/// goes down from the last scrolls the screen up one. A cell in column 1 is
/// the last to go: when the cursor has moved on 80 x 25 - 1 places after
/// the cell's own, to column 1 of the 25th row below it. The cursor's moves
/// count as Put() makes them: one on for a drawn byte, one back for a
/// backspace unless at column 1, none for a bell. A line feed moves it on
/// 80 with the column kept, and a carriage return back to column 1.
inline constexpr size_t kHidingCells = size_t{kColumns} * kRows - 1;

struct Cell {
  uint8_t ch;
  uint8_t attr;
  bool operator==(const Cell&) const = default;
};

/// One row of the screen, its characters and their attributes.
struct RowCells {
  uint8_t ch[kColumns];
  uint8_t attr[kColumns];
};

class Screen {
 public:
  /// A blank screen in attribute 7 with the cursor at (1, 1).
  Screen();

  /// The attribute that drawing, clearing and scrolling use.
  uint8_t text_attribute() const { return text_attribute_; }
  void set_text_attribute(uint8_t attr) { text_attribute_ = attr; }

  /// Cursor column, counted from 1: 1..80.
  int cursor_column() const;
  /// Cursor row, counted from 1: 1..25.
  int cursor_row() const;
  /// The cell at column 1..80 of row 1..25.
  Cell At(int column, int row) const;
  /// Row 1..25, all 80 cells of it.
  RowCells Row(int row) const;
  /// How many bells have rung since the screen was made.
  uint64_t bells() const { return bells_; }

  /// Every cell becomes a space in the current attribute; cursor to (1, 1).
  void Clear();
  /// Spaces from the cursor to the end of its row; the cursor stays.
  void ClearToLineEnd();
  /// Spaces from column 1 of the cursor's row to the cursor, its own cell
  /// included; the cursor stays.
  void ClearToLineStart();
  /// Moves the cursor; a position off the screen is ignored.
  void MoveCursor(int column, int row);
  /// The cell at column 1..80 of row 1..25 becomes `cell`; the cursor and
  /// the text attribute stay. For formats that place cells themselves.
  void SetCell(int column, int row, Cell cell);
  /// Every row up one, a blank row in the text attribute at the bottom; the
  /// cursor stays.
  void ScrollUp();

  /// Draws one byte at the cursor: 7 rings the bell, 8 moves left (not past
  /// column 1), 13 goes to column 1, 10 goes down or scrolls on the last row;
  /// any other byte is drawn and the cursor advances, wrapping past column 80
  /// to the next row and scrolling on the last row.
  void Put(uint8_t byte);
  /// Put() for each byte in turn.
  void Write(const uint8_t* bytes, size_t count);
  /// Put(7) `count` times: the bells ring, nothing else changes.
  void RingBells(uint64_t count) { bells_ += count; }
  /// Write() for bytes known to hold none of 7, 8, 10, 13.
  void WritePlain(const uint8_t* bytes, size_t count);
  /// Each byte drawn as its glyph, one cell each, the cursor advancing as
  /// for any drawn byte: 7, 8, 10 and 13 are drawn like the rest, none of
  /// them moves the cursor. For names and other text from outside.
  void WriteGlyphs(const uint8_t* bytes, size_t count) { WritePlain(bytes, count); }
  /// The same for a run with room behind it: the cheapest write there is.
  void WritePlain(PaddedBytes run);
  /// WritePlain() of `count` spaces, at a cost that does not grow past a
  /// screenful.
  void WriteSpaces(size_t count);
  /// For each byte of `ch` in turn, the text attribute set to the byte of
  /// `attrs` at the same place and the byte Put(): for bytes known to hold
  /// none of 10, 13. Both runs are of one size.
  void WriteCells(PaddedBytes ch, PaddedBytes attrs);

  /// Whether Put() treats `byte` as a control rather than drawing it.
  static bool IsControl(uint8_t byte) { return IsCursorControl(byte); }

 private:
  // Plain writes at the cursor that have not been laid on the rows yet,
  // with their last cells; screen.cpp says how they are kept and laid.
  struct PendingRun {
    static constexpr size_t kCells = 8192;
    // Whole-block stores may go this far past the end.
    static constexpr size_t kRoom = PaddedBytes::kRoom + 16;
    bool active = false;
    int64_t start = 0;   // linear position of its first cell, 80 to a row
    int64_t length = 0;  // the cursor's place from start: cells written, less backspaces
    size_t kept = 0;     // its last cells up to the cursor, held in ch and attr
    // Cells held past the cursor, on its row: written before backspaces
    // took the cursor back over them, and still on the screen.
    size_t ahead = 0;
    uint8_t ch[kCells + kRoom];
    uint8_t attr[kCells + kRoom];
  };

  // The rows form a ring so that scrolling moves one index and blanks one
  // row; top_ is the ring index of row 1.
  RowCells& RingRow(int row);
  const RowCells& RingRow(int row) const;
  void BlankRow(RowCells& r) const;
  void LineFeed();

  void SettleRun();
  size_t MakeRoom(size_t count);
  void WritePlainMakingRoom(PaddedBytes run);
  // Plain cells, each in its own attribute, appended to the run or written
  // straight to the row as WritePlain() does.
  void AppendCells(const uint8_t* ch, const uint8_t* attrs, size_t count);
  // A backspace where a run is pending: the cursor back a place on its row,
  // the cell it leaves still held.
  void BackspaceInRun();
  void LayLine(int64_t line, RowCells& r) const;
  int64_t RunScrolls() const;

  RowCells rows_[kRows];
  int top_ = 0;
  int column_ = 1;
  int row_ = 1;
  uint8_t text_attribute_ = 7;
  uint64_t bells_ = 0;
  PendingRun run_;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_SCREEN_H_

// The PC text screen extended downward: 80 columns and as many rows as the
// drawing reaches. Pure model: no I/O.
//
// It takes bytes by the rules of the 80 x 25 Screen (console/screen.h) in
// every way but one: its rows never run out, so nothing ever scrolls and a
// line feed or a wrap past column 80 on any row goes on to the row below.
// Row numbers are 64-bit and never come round.
//
// Rows go to a RowSink, in order from row 1, each exactly once, as soon as
// nothing can change them any more, so that a drawing of any length keeps
// only the few rows still open. What decides it is a promise from the
// drawing, StartLine(): no position above that row is asked for again. Then
// a row above both that row and the cursor is final: a byte lands either
// where a position asks or at the cursor, which moves only down unless a
// position moves it. Rows are handed on when a line starts and when a
// position moves the cursor.
#ifndef MVIEW_CONSOLE_TALL_SCREEN_H_
#define MVIEW_CONSOLE_TALL_SCREEN_H_

#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/padded_bytes.h"
#include "console/draw_target.h"
#include "console/screen.h"

namespace mview {

/// Takes a tall screen's rows, in order from row 1, each once.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void TakeRow(const RowCells& row) = 0;
  /// TakeRow() of a row whose cells past column `width` are all spaces in
  /// attribute `blank`, which a sink may take as such without looking.
  virtual void TakeRowBlankPast(const RowCells& row, int width, uint8_t blank) {
    (void)width;
    (void)blank;
    TakeRow(row);
  }
  /// The drawing waits for its input (a pipe that has gone quiet): a time
  /// to pass on the rows taken so far.
  virtual void Pause() {}
};

class TallScreen {
 public:
  static constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

  /// A blank screen, every cell a space in `blank`, which is also the text
  /// attribute; the cursor at (1, 1). Only rows 1 to `row_limit` are kept
  /// and handed on; what is drawn below them is lost.
  explicit TallScreen(RowSink& sink, uint8_t blank = 15, int64_t row_limit = kNoLimit);

  uint8_t text_attribute() const { return text_attribute_; }
  void set_text_attribute(uint8_t attr) { text_attribute_ = attr; }

  /// Cursor column 1..80 and row, from 1.
  int cursor_column() const { return column_; }
  int64_t cursor_row() const { return row_; }
  /// How many bells have rung.
  uint64_t bells() const { return bells_; }

  /// Moves the cursor; a column outside 1 to 80, or a row above the rows
  /// still open (row 1 and above it included), is ignored as a position
  /// off the screen is.
  void MoveCursor(int column, int64_t row) {
    if (column < 1 || column > kColumns || row < next_out_) return;
    column_ = column;
    row_ = row;
    // The line's first position moves the cursor off the row the last line
    // left it on, which is then final.
    if (row_ > next_out_ && line_row_ > next_out_) HandOnAbove(row_ < line_row_ ? row_ : line_row_);
  }
  /// Draws one byte at the cursor, as Screen::Put() does: 7 rings the bell,
  /// 8 moves left (not past column 1), 13 goes to column 1, 10 goes down a
  /// row; any other byte is drawn in the text attribute and the cursor
  /// advances, past column 80 to column 1 of the next row.
  void Put(uint8_t byte);
  /// The operations of a DrawTarget (console/draw_target.h), each as Put()
  /// takes its bytes. ClearScreen() blanks the rows still open and puts the
  /// cursor in column 1 of the first of them that a line may still start on;
  /// ScrollUp() takes the cursor a row down, as nothing here scrolls.
  using Row = int64_t;
  void SetTextAttribute(uint8_t attr) { text_attribute_ = attr; }
  uint8_t TextAttribute() const { return text_attribute_; }
  int CursorColumn() const { return column_; }
  int64_t CursorRow() const { return row_; }
  void WriteChar(uint8_t byte) { Put(byte); }
  void WritePlain(PaddedBytes run) {
    // The commonest run, within the cursor's row: copied at once.
    if (column_ + static_cast<int>(run.size()) <= kColumns && row_ <= row_limit_) {
      RowCells& r = Open(row_);
      std::memcpy(r.ch + column_ - 1, run.data(), run.size());
      std::memset(r.attr + column_ - 1, text_attribute_, run.size());
      if (row_ > reached_) reached_ = row_;
      column_ += static_cast<int>(run.size());
      return;
    }
    WriteAcross(run);
  }
  void WriteCells(PaddedBytes ch, PaddedBytes attrs);
  void RingBells(uint64_t count) { bells_ += count; }
  void ClearScreen();
  void ClearToLineEnd();
  void ClearToLineStart();
  void ScrollUp() { Put(kLineFeedByte); }
  void WriteInPlace(uint8_t byte);

  /// The drawing's promise that the next line starts on `row` and that no
  /// position above it will be asked for: the rows above both it and the
  /// cursor go to the sink. The row counts as reached, drawn on or not.
  void StartLine(int64_t row);
  /// A row its line drew whole by itself, handed to the sink at once: as
  /// StartLine(row), MoveCursor(c, row) for a column c on the row, and a
  /// drawing that leaves `cells` on the row (the blank row, blank_row(),
  /// with the line's bytes over it) and the cursor in `column` of it in
  /// attribute `attr`; `column` 81 is past the row's end, which takes the
  /// cursor to column 1 of the row below. Where the cursor stays on the
  /// row, the drawing promises that what it draws next is placed by a
  /// position below the row (its next line's first byte, say), so that
  /// nothing can change the row. False, with only StartLine(row) and
  /// MoveCursor(1, row) done, where the row has been drawn on already or
  /// lies past the limit: the line is then the caller's to draw. The cells
  /// past the line's (from `column` on) are blank, and the sink is told so.
  bool TakeDrawnRow(int64_t row, const RowCells& cells, int column, uint8_t attr) {
    if (row != next_out_ || open_end_ != row || row_ >= row || row > row_limit_) {
      StartLine(row);
      MoveCursor(1, row);
      if (row != next_out_ || open_end_ != row || row > row_limit_) return false;
    }
    if (row > line_row_) line_row_ = row;
    if (row > reached_) reached_ = row;
    const bool wraps = column > kColumns;
    row_ = wraps ? row + 1 : row;
    column_ = wraps ? 1 : column;
    text_attribute_ = attr;
    sink_.TakeRowBlankPast(cells, column - 1, blank_);
    next_out_ = open_end_ = row + 1;
    return true;
  }
  /// Every cell a space in the blank attribute.
  const RowCells& blank_row() const { return blank_row_; }
  /// Tells the sink that the drawing waits for its input.
  void Pause() { sink_.Pause(); }
  /// Whether every row up to the limit has gone to the sink, so that more
  /// drawing changes nothing.
  bool Full() const { return next_out_ > row_limit_; }
  /// Hands on every row not handed on yet: max(1, rows reached) rows in
  /// all, or the limit when that is fewer. Nothing may be drawn after it.
  void Finish();
  /// Finish() for a drawing that says how tall it is: every row up to
  /// max(1, `rows`) not handed on yet, or up to the limit when that is
  /// fewer.
  void Finish(int64_t rows);

  /// The bytes from 128 up that the rows not handed on yet hold: bit
  /// b - 128 for byte b.
  std::bitset<128> HighBytesOpen() const;

  /// The furthest row a line started on or a byte was drawn on.
  int64_t rows_reached() const { return reached_; }

 private:
  // The cells of `row`, at or below next_out_, made blank when first
  // drawn on.
  RowCells& Open(int64_t row) {
    RowCells& cells = ring_[static_cast<size_t>(row) & (ring_.size() - 1)];
    if (row < open_end_) return cells;
    if (row == open_end_ && row - next_out_ < static_cast<int64_t>(ring_.size())) {
      cells = blank_row_;  // the next row down, the commonest opening
      ++open_end_;
      return cells;
    }
    OpenUpTo(row);
    return ring_[static_cast<size_t>(row) & (ring_.size() - 1)];
  }
  void OpenUpTo(int64_t row);
  // WritePlain() of a run that reaches the row's end or lies past the limit.
  void WriteAcross(PaddedBytes run);
  void HandOnAbove(int64_t row);

  RowSink& sink_;
  const uint8_t blank_;
  const int64_t row_limit_;
  uint8_t text_attribute_;
  int column_ = 1;
  int64_t row_ = 1;
  uint64_t bells_ = 0;
  int64_t reached_ = 0;
  int64_t next_out_ = 1;  // the first row not handed on
  int64_t line_row_ = 1;  // no position above it will be asked for
  // Rows from next_out_ up to open_end_, drawn on or blank, not handed on
  // yet: row r in ring_[r % size], the size a power of two. Few: those
  // between the cursor and the line being drawn, which a line of at most
  // 255 bytes keeps close; the ring grows when a drawing goes further.
  std::vector<RowCells> ring_;
  int64_t open_end_ = 1;
  RowCells blank_row_;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_TALL_SCREEN_H_

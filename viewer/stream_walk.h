// The two formats that are a console stream rather than lines: `plain`, a
// file as the PC's TYPE wrote it to a console without an ANSI driver, and
// `ansi`, the same through the PC's ANSI driver (cursor placing, erasing,
// colours). One walk takes the bytes of either, in pieces as they come,
// and draws them onto StreamCells: the 80 x 25 screen, where the bottom row
// scrolls, or a picture whose rows go on down (viewer/stream_cells.h).
//
// Nothing a file holds passes through: every escape sequence is taken here
// and ends as cells, a cursor place or nothing.
#ifndef MVIEW_VIEWER_STREAM_WALK_H_
#define MVIEW_VIEWER_STREAM_WALK_H_

#include <cstddef>
#include <cstdint>

namespace mview {

/// The cells a stream walk draws on. Rows count from 1 to rows(); columns
/// from 1 to 80.
class StreamCells {
 public:
  virtual ~StreamCells() = default;
  /// The rows the cursor may stand on: 25 on the screen, the most a
  /// picture holds on a picture.
  virtual int64_t rows() const = 0;
  /// Whether a line feed on the last row scrolls every row up (the
  /// screen); else the cursor stays on the last row.
  virtual bool scrolls() const = 0;
  virtual void Set(int column, int64_t row, uint8_t ch, uint8_t attr) = 0;
  /// Spaces in `attr` from column `from` to `to`, both included.
  virtual void Fill(int64_t row, int from, int to, uint8_t attr) = 0;
  /// Every row up one, the bottom row spaces in `attr` (the screen only).
  virtual void ScrollUp(uint8_t attr) = 0;
  virtual void Ring() = 0;
  /// The cursor has gone down to `row` in a stream that never goes up
  /// again (plain): the rows above it are final.
  virtual void Settled(int64_t row) { (void)row; }
};

enum class StreamFormat { kPlain, kAnsi };

class StreamWalk {
 public:
  /// Starts at (1, 1) in `attr`: colour index 0's for plain, 7 for ansi.
  /// `ice`: the blink bit is a bright background from the start (the SAUCE
  /// record's flag); ?33h and ?33l switch it.
  StreamWalk(StreamCells& cells, StreamFormat format, uint8_t attr, bool ice = false);

  /// Draws the bytes. False once a byte 26 has ended the file: nothing
  /// after it is drawn.
  bool Feed(const uint8_t* bytes, size_t count);
  /// The end of the data: a sequence cut short draws nothing more.
  void Finish();

  int cursor_column() const { return column_; }
  int64_t cursor_row() const { return row_; }
  /// The attribute drawing uses now.
  uint8_t attribute() const { return Attribute(); }
  /// Whether the blink bit means a bright background now.
  bool ice() const { return ice_; }
  /// The furthest row anything was drawn or erased on (0 for none).
  int64_t last_drawn_row() const { return drawn_; }

  /// The longest run of parameters and digits a sequence keeps.
  static constexpr int kMaxParameters = 16;
  static constexpr int kMaxDigits = 5;
  /// The most bytes of music swallowed before the text goes on.
  static constexpr size_t kMaxMusic = 1024;

 private:
  enum class State { kText, kEscape, kSequence, kMusic, kEnded };

  void Text(uint8_t byte);
  void Glyph(uint8_t byte);
  void LineDown();
  void Sequence(uint8_t byte);
  void Perform(uint8_t final_byte);
  void SelectGraphics();
  void Erase(int64_t row, int from, int to);
  int Parameter(int i, int otherwise) const;
  uint8_t Attribute() const;
  void Drew(int64_t row) {
    if (row > drawn_) drawn_ = row;
  }

  StreamCells& cells_;
  const StreamFormat format_;
  State state_ = State::kText;
  int column_ = 1;
  int64_t row_ = 1;
  int saved_column_ = 1;
  int64_t saved_row_ = 1;
  bool wraps_ = true;
  bool ice_;
  // The colours as SGR sets them, PC colour numbers.
  uint8_t foreground_, background_;
  bool bright_, blink_, reverse_ = false, concealed_ = false;
  // The sequence being read.
  char prefix_ = 0;  // '?', '=', '<' or '>' before the parameters, else 0
  int count_ = 0;    // parameters begun
  int values_[kMaxParameters];
  int digits_ = 0;  // of the parameter being read
  bool any_byte_ = false;  // a byte since ESC [
  size_t music_ = 0;
  int64_t drawn_ = 0;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_WALK_H_

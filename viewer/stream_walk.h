// The two formats that are a console stream rather than lines: `plain`, a
// file as the PC's TYPE wrote it to a console without an ANSI driver, and
// `ansi`, the same through the PC's ANSI driver (cursor placing, erasing,
// colours). One walk takes the bytes of either, in pieces as they come,
// and draws them onto any DrawTarget (console/draw_target.h): the console's
// 80 x 25 screen, where the bottom row scrolls, or the tall screen, a
// picture whose rows go on down.
//
// Nothing a file holds passes through: every escape sequence is taken here
// and ends as cells, a cursor place or nothing.
//
// Two forms take the bytes: FeedPlainly(), a byte at a time by the rules
// (viewer/stream_walk_inl.h), the reference; and Feed(), which writes runs
// of drawn bytes at once and passes over what the screen will not show
// (viewer/stream_runs_inl.h, which says why it may), tested against it.
#ifndef MVIEW_VIEWER_STREAM_WALK_H_
#define MVIEW_VIEWER_STREAM_WALK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/padded_bytes.h"
#include "console/console.h"
#include "console/draw_target.h"
#include "console/tall_screen.h"

namespace mview {

enum class StreamFormat { kPlain, kAnsi };

/// The rows a walk's cursor may stand on, 1 to `last`, and what a line
/// feed or a wrap on the last does: every row up one (`scrolls`, the
/// screen), else the cursor stays on it. The target must have the rows.
struct StreamRows {
  int64_t last;
  bool scrolls;
};
/// The 80 x 25 screen.
inline constexpr StreamRows kScreenRows{kRows, true};
/// The most rows a picture of ANSI art holds; a row asked for below it is
/// the last one.
inline constexpr int64_t kMostArtRows = 100000;
/// A picture of ANSI art, and a stream of plain text going on down.
inline constexpr StreamRows kArtRows{kMostArtRows, false};
inline constexpr StreamRows kEndlessRows{std::numeric_limits<int64_t>::max(), false};

template <DrawTarget Target>
class StreamWalk {
 public:
  /// Starts at (1, 1) of `target` in `attr`: colour index 0's for plain, 7
  /// for ansi. `ice`: the blink bit is a bright background from the start
  /// (the SAUCE record's flag); ?33h and ?33l switch it. The target's
  /// cursor and text attribute are the walk's from now on.
  StreamWalk(Target& target, StreamFormat format, uint8_t attr, bool ice = false,
             StreamRows rows = kScreenRows);

  /// Draws the bytes. False once a byte 26 has ended the file: nothing
  /// after it is drawn.
  bool Feed(PaddedBytes bytes);
  /// The same a byte at a time: the reference Feed() is tested against.
  bool FeedPlainly(const uint8_t* bytes, size_t count);
  /// The end of the data: a sequence cut short draws nothing more.
  void Finish();

  int cursor_column() const { return column_; }
  int64_t cursor_row() const { return row_; }
  /// The attribute drawing uses now.
  uint8_t attribute() const { return Attribute(); }
  /// Whether the blink bit means a bright background now.
  bool ice() const { return ice_; }
  /// The furthest row anything was drawn or erased on (0 for none), where
  /// the rows do not scroll (a picture); 0 on the screen.
  int64_t last_drawn_row() const { return drawn_; }

  /// The longest run of parameters and digits a sequence keeps.
  static constexpr int kMaxParameters = 16;
  static constexpr int kMaxDigits = 5;
  /// The most bytes of music swallowed before the text goes on.
  static constexpr size_t kMaxMusic = 1024;

 private:
  enum class State { kText, kEscape, kSequence, kMusic, kEnded };

  // The plain form, a byte at a time (stream_walk_inl.h).
  bool Step(uint8_t byte);
  void Text(uint8_t byte);
  void Glyph(uint8_t byte);
  void LineDown();
  void Sequence(uint8_t byte);
  void Perform(uint8_t final_byte);
  void Erase(uint8_t final_byte);
  void EraseRows(int64_t from, int64_t to);
  void SelectGraphics();
  int Parameter(int i, int otherwise) const;
  uint8_t Attribute() const;
  void TakeAttribute() { target_.SetTextAttribute(Attribute()); }
  void PlaceCursor() {
    target_.MoveCursor(column_, static_cast<typename Target::Row>(row_));
  }
  void Settle();
  void Drew(int64_t row) {
    if (!rows_.scrolls && row > drawn_) drawn_ = row;
  }

  // The fast form (stream_runs_inl.h).
  const uint8_t* WriteRun(const uint8_t* from, const uint8_t* to);
  void WriteTab();
  const uint8_t* PassOverHidden(const uint8_t* from, const uint8_t* to);

  Target& target_;
  const StreamFormat format_;
  const StreamRows rows_;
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

/// The height of what a walk drew as rows of output: for ANSI art its last
/// drawn row; for plain text every row a line feed ended, and the row the
/// cursor is on when anything stands or moved there; at least one.
template <DrawTarget Target>
int64_t DrawnHeight(const StreamWalk<Target>& walk, StreamFormat format) {
  int64_t height = walk.last_drawn_row();
  if (format == StreamFormat::kPlain) {
    // The row the cursor stands on counts unless a line feed just took it
    // there.
    const int64_t row = walk.cursor_row();
    height = std::max(height, walk.cursor_column() > 1 ? row : row - 1);
  }
  return std::max<int64_t>(height, 1);
}

// Drawn onto the console and onto the tall screen (stream_walk.cpp); another
// target includes viewer/stream_walk_inl.h and viewer/stream_runs_inl.h.
extern template class StreamWalk<Console>;
extern template class StreamWalk<TallScreen>;

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_WALK_H_

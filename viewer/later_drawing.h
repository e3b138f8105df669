// The display's drawing kept back until it is known whether what comes
// after hides it. Of a typical file only the lines drawn just before each
// read and at the end are drawn.
//
// The drop rule. Each line on a row of the screen and each piece of lines
// running on (run_on.h) is queued with where it leaves the cursor, counted
// in places from the first row the screen showed and never coming round,
// and the lowest row the cursor has reached. The screen shows the 25 rows
// up to that lowest one, the cursor never leaves them, and a line placed on
// a row of the screen is placed among them; so a cell is on a row above the
// screen for good once the cursor has gone 25 rows below where it stood
// when the cell was drawn, and whatever was drawn up to then is hidden too.
// Queued drawing hidden that way is dropped: its bells are rung and the
// cursor is placed where it left it, and what comes after scrolls every row
// of the screen in again before the end (a row that shows at the end was
// first reached after it).
//
// The rest is drawn in its order before the file reads again (a read ends
// the bytes the queue points into: files/text_file.h), when the queue is
// full, and at the end. Where each item leaves the cursor follows from the
// file's marks: a piece's count gives it, and a line on a row of the screen
// is walked (line_walk.h) onto a counter of the cursor, the same walk that
// draws it. A line copied out of the buffer (one that lay across two reads)
// is drawn at once, with what is queued before it. At the flush, a line of
// many bells and backspaces that stays within its row is laid on a copy of
// the row and written as one stretch (DrawQueuedLine(), later_drawing.cpp).
#ifndef MVIEW_VIEWER_LATER_DRAWING_H_
#define MVIEW_VIEWER_LATER_DRAWING_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "console/console.h"
#include "files/text_file.h"
#include "viewer/run_on.h"
#include "viewer/settings.h"

namespace mview {

/// Where the drawing has brought the cursor, in places 80 to a row from the
/// first row the screen showed, never coming round; `lowest` is the lowest
/// row the cursor has reached, so that the screen shows rows lowest - 24 to
/// lowest.
struct CursorPlace {
  int64_t place;
  int64_t lowest;
  int64_t top() const { return lowest - (kRows - 1); }
  /// The cursor moved on to `to`, or back on its row.
  void MoveTo(int64_t to) {
    place = to;
    if (place >= (lowest + 1) * kColumns) lowest = place / kColumns;
  }
};

class LaterDrawing {
 public:
  LaterDrawing(Console& console, ColourTable table);
  LaterDrawing(const LaterDrawing&) = delete;
  LaterDrawing& operator=(const LaterDrawing&) = delete;

  /// Lines on rows `row`, `row` + 1 and on of the screen, from `buffer` (the
  /// file's unread bytes when they were read): queued when they lie in the
  /// file's buffer, else (a line copied out of it) drawn now.
  void Place(std::span<const TextLine> lines, uint8_t row, const UnreadBytes& buffer);

  /// The lines running on in the file's unread bytes, up to `lines` of them:
  /// taken (TakeRunOn()) and queued. Gives how many ended.
  size_t RunOn(TextFile& file, size_t lines, RunOnState& state, CountForm form);

  /// Draws what is queued and not hidden, in its order.
  void Flush();

 private:
  static constexpr size_t kMaxQueued = 1024;  // items, and lines
  static constexpr size_t kMaxPieces = 64;    // about one a cycle of 256 lines

  // Queued lines, `count` of them from lines_[first] on rows from `row` on,
  // or the piece pieces_[first].
  struct Item {
    CursorPlace after;
    uint64_t bells;  // rung if it is dropped
    uint32_t first;
    uint32_t count;
    uint8_t row;
    bool piece;
  };

  void MakeRoom(size_t lines = 0);
  void MoveCursorDroppingHidden(const CursorPlace& after);
  void Clear();
  void Compact();
  void TakeCursorInNewFrame();

  Console& console_;
  const ColourTable table_;
  std::vector<Item> items_;
  std::vector<TextLine> lines_;
  std::vector<RunOnPiece> pieces_;
  size_t head_ = 0;  // items before it are dropped
  CursorPlace cursor_{0, kRows - 1};
  bool dropped_ = false;
  CursorPlace dropped_at_{0, 0};
  uint64_t dropped_bells_ = 0;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_LATER_DRAWING_H_

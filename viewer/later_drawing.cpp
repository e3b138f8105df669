#include "viewer/later_drawing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "console/cursor_step.h"
#include "console/draw_target.h"
#include "viewer/line_walk.h"

namespace mview {
namespace {

// A DrawTarget that draws nothing and counts where a drawing on rows of
// the screen leaves the cursor, and the bells it rings: a place on the
// screen moves the cursor there, one off it is ignored, and each byte moves
// it by StepCursor().
class CursorCounter {
 public:
  using Row = uint8_t;
  explicit CursorCounter(CursorPlace& cursor) : cursor_(cursor) {}
  void SetTextAttribute(uint8_t) {}
  uint8_t TextAttribute() const { return 0; }
  void MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
    cursor_.place = (cursor_.top() + row - 1) * kColumns + (column - 1);
  }
  int CursorColumn() const { return PositionOf(cursor_.place).column; }
  uint8_t CursorRow() const {
    return static_cast<uint8_t>(PositionOf(cursor_.place).row - cursor_.top() + 1);
  }
  void WriteChar(uint8_t byte) {
    if (byte == kBell) {
      ++bells_;
      return;
    }
    cursor_.MoveTo(PlaceOf(StepCursor(PositionOf(cursor_.place), byte)));
  }
  void WritePlain(PaddedBytes run) { cursor_.MoveTo(cursor_.place + static_cast<int64_t>(run.size())); }
  void WriteCells(PaddedBytes ch, PaddedBytes) {
    for (size_t i = 0; i < ch.size(); ++i) WriteChar(ch.data()[i]);
  }
  void RingBells(uint64_t count) { bells_ += count; }
  void ClearScreen() { cursor_.place = cursor_.top() * kColumns; }
  void ClearToLineEnd() {}
  void ClearToLineStart() {}
  void WriteInPlace(uint8_t) {}
  void ScrollUp() { cursor_.MoveTo(cursor_.place + kColumns); }
  uint64_t bells() const { return bells_; }

 private:
  CursorPlace& cursor_;
  uint64_t bells_ = 0;
};
static_assert(DrawTarget<CursorCounter>);

// What a line's walk yields, summed: how many places it takes, its bells,
// and what came last.
struct LineSummary {
  size_t places = 0;
  uint64_t bells = 0;
  uint8_t last = 0;  // the control last, or 0 for a run
  void Run(const uint8_t*, size_t count, uint8_t, uint8_t) {
    places += count;
    last = 0;
  }
  void Control(uint8_t byte, uint8_t, uint8_t) {
    ++places;
    bells += byte == kBell ? 1 : 0;
    last = byte;
  }
};

constexpr uint8_t kAnyColours[10] = {};

// Where drawing `line` on row `row` leaves `cursor` (the counter's), and the
// bells it rings; whether it shows anything. A line whose places all lie on
// its row needs no more than its walk summed: each byte is placed in its
// own column, so the cursor ends after the last run's last byte (coming
// round to the next row from column 80), or where the control last leaves
// it (StepCursor()); the drawing onto the counter gives the rest.
bool CountLineOnRow(CursorCounter& counter, CursorPlace& cursor, const TextLine& line,
                    uint8_t row) {
  const LineStart start = StartOf(line);
  if (start.from == line.size()) return false;
  // A line of half as many bytes again as a row has places is likely to
  // take more, and is drawn onto the counter at once.
  if (line.size() > size_t{kColumns} * 3 / 2) return DrawOnRow(counter, line, row, ColourTable(kAnyColours));
  LineSummary summary;
  WalkLine(line, start.from, start.column, ColourTable(kAnyColours), summary);
  if (summary.places == 0) return false;
  const size_t last_column = start.column + summary.places - 1;
  if (start.column < 1 || last_column > kColumns) {
    return DrawOnRow(counter, line, row, ColourTable(kAnyColours));
  }
  const int64_t row_start = (cursor.top() + row - 1) * kColumns;
  if (summary.last == 0) {
    cursor.MoveTo(row_start + static_cast<int64_t>(last_column));
  } else {
    const int column = StepCursor({static_cast<int>(last_column), 0}, summary.last).column;
    cursor.place = row_start + column - 1;
  }
  counter.RingBells(summary.bells);
  return true;
}

// A line's segments laid on a copy of its row, where all its places lie on
// the row: each drawn byte in its own column, as the plain drawing places
// it, the columns of its bells and backspaces left as they were.
struct RowLaying {
  RowCells cells;
  int first = kColumns + 1;  // the first and last columns drawn in
  int last = 0;
  uint64_t bells = 0;
  uint8_t attr = 0;     // the last segment's
  uint8_t control = 0;  // the control last, or 0 for a run
  uint8_t control_column = 0;
  bool shows = false;
  void Run(const uint8_t* bytes, size_t count, uint8_t column, uint8_t run_attr) {
    std::memcpy(cells.ch + column - 1, bytes, count);
    std::memset(cells.attr + column - 1, run_attr, count);
    first = std::min(first, int{column});
    last = column + static_cast<int>(count) - 1;
    attr = run_attr;
    control = 0;
    shows = true;
  }
  void Control(uint8_t byte, uint8_t column, uint8_t control_attr) {
    bells += byte == kBell ? 1 : 0;
    attr = control_attr;
    control = byte;
    control_column = column;
    shows = true;
  }
};

// Bells and backspaces in a line from which it is cheaper laid on a copy
// of its row (below) than drawn a run at a time; and the fewest bytes.
constexpr size_t kManyControls = 6;
constexpr size_t kFewestBytes = 16;

// `line` drawn on row `row` of the console, what DrawOnRow() leaves (for a
// line of 16 bytes or more, no more than a row has). A line whose bytes fit
// in its row from its start column, with many bells or backspaces between
// its runs, is laid on a copy of the row and written as
// one stretch from its first drawn column to its last: the columns of its
// controls are written with what they hold, which changes nothing (unless
// one holds a byte the console's writer would take for a control: then it
// is drawn as DrawOnRow() draws it). The cursor then goes where the control
// last leaves it, or stays past the last run; the text attribute is the
// last segment's and the bells are rung at the end, as DrawOnRow() does.
// Its reference is the plain drawing, which the display tests compare it
// with on every shape of file.
void DrawQueuedLine(Console& console, const TextLine& line, uint8_t row, ColourTable table) {
  const LineStart start = StartOf(line);
  if (start.from == line.size() || start.column < 1 ||
      start.column + (line.size() - start.from) - 1 > kColumns ||
      // Bells and backspaces, less the 2s among the line's bytes.
      RunEndsIn(line).Count(start.from) <
          EscapesAndCentresIn(line).Count(start.from) + kManyControls) {
    DrawOnRow(console, line, row, table);
    return;
  }
  RowLaying laying;
  laying.cells = console.screen().Row(row);
  WalkLine(line, start.from, start.column, table, laying);
  if (!laying.shows) return;
  // (A drawn byte is never one the writer takes for a control.)
  for (int column = laying.first; column <= laying.last; ++column) {
    if (Screen::IsControl(laying.cells.ch[column - 1])) {
      DrawOnRow(console, line, row, table);
      return;
    }
  }
  if (laying.last >= laying.first) {
    if (console.CursorColumn() != laying.first || console.CursorRow() != row) {
      console.MoveCursor(static_cast<uint8_t>(laying.first), row);
    }
    const auto n = static_cast<size_t>(laying.last - laying.first + 1);
    alignas(16) uint8_t ch[kColumns + PaddedBytes::kRoom];
    alignas(16) uint8_t attrs[kColumns + PaddedBytes::kRoom];
    std::memcpy(ch, laying.cells.ch + laying.first - 1, n);
    std::memcpy(attrs, laying.cells.attr + laying.first - 1, n);
    console.WriteCells(PaddedBytes::WithRoomBehind(ch, n), PaddedBytes::WithRoomBehind(attrs, n));
  }
  if (laying.control != 0) {
    console.MoveCursor(
        static_cast<uint8_t>(StepCursor({laying.control_column, 0}, laying.control).column), row);
  }
  console.SetTextAttribute(laying.attr);
  if (laying.bells > 0) console.RingBells(laying.bells);
}

}  // namespace

LaterDrawing::LaterDrawing(Console& console, ColourTable table)
    : console_(console), table_(table) {
  TakeCursorInNewFrame();
}

void LaterDrawing::Place(std::span<const TextLine> lines, uint8_t row, const UnreadBytes& buffer) {
  if (lines.empty()) return;
  if (lines[0].bytes() < buffer.base() ||
      lines[0].bytes() >= buffer.base() + TextFile::kBufferSize) {
    Flush();
    for (const TextLine& line : lines) DrawOnRow(console_, line, row++, table_);
    TakeCursorInNewFrame();
    return;
  }
  CursorPlace after = cursor_;
  CursorCounter counter(after);
  bool shows = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    shows |= CountLineOnRow(counter, after, lines[k], static_cast<uint8_t>(row + k));
  }
  if (!shows) return;
  MakeRoom(lines.size());
  items_.push_back(Item{after, counter.bells(), static_cast<uint32_t>(lines_.size()),
                        static_cast<uint32_t>(lines.size()), row, false});
  lines_.insert(lines_.end(), lines.begin(), lines.end());
  MoveCursorDroppingHidden(after);
}


size_t LaterDrawing::RunOn(TextFile& file, size_t lines, RunOnState& state, CountForm form) {
  const int64_t top = cursor_.top();
  const RunOnTaken taken =
      TakeRunOn(file, lines, state, cursor_.place - top * kColumns, form, table_);
  if (!taken.draws) return taken.ended;
  CursorPlace after = cursor_;
  after.MoveTo(top * kColumns + taken.place);
  MakeRoom();
  items_.push_back(Item{after, taken.bells, static_cast<uint32_t>(pieces_.size()), 1, 0, true});
  pieces_.push_back(taken.piece);
  MoveCursorDroppingHidden(after);
  return taken.ended;
}

void LaterDrawing::Flush() {
  if (dropped_) {
    // What was dropped leaves the cursor where the last of it did, on a
    // screen whose every row what is drawn after it scrolls in again.
    if (dropped_bells_ > 0) console_.RingBells(dropped_bells_);
    console_.MoveCursor(
        static_cast<uint8_t>(dropped_at_.place % kColumns + 1),
        static_cast<uint8_t>(dropped_at_.place / kColumns - dropped_at_.top() + 1));
    dropped_ = false;
    dropped_bells_ = 0;
  }
  for (size_t i = head_; i < items_.size(); ++i) {
    const Item& item = items_[i];
    if (item.piece) {
      DrawRunOnPiece(console_, pieces_[item.first], table_);
      continue;
    }
    for (uint32_t k = 0; k < item.count; ++k) {
      const TextLine& line = lines_[item.first + k];
      const auto row = static_cast<uint8_t>(item.row + k);
      if (line.size() >= kFewestBytes && line.size() <= kColumns + 1) {
        DrawQueuedLine(console_, line, row, table_);
      } else {
        DrawOnRow(console_, line, row, table_);
      }
    }
  }
  Clear();
}

void LaterDrawing::MakeRoom(size_t lines) {
  auto full = [&] {
    return items_.size() == kMaxQueued || lines_.size() + lines > kMaxQueued ||
           pieces_.size() == kMaxPieces;
  };
  if (!full()) return;
  Compact();
  if (full()) Flush();
}


// The cursor has moved to `after`. A cell on a row the cursor has since
// gone 25 rows below is off the screen for good, and so is all that was
// drawn before it: those items are dropped from the front.
void LaterDrawing::MoveCursorDroppingHidden(const CursorPlace& after) {
  cursor_ = after;
  while (head_ < items_.size() && cursor_.lowest - items_[head_].after.lowest >= kRows) {
    dropped_ = true;
    dropped_at_ = items_[head_].after;
    dropped_bells_ += items_[head_].bells;
    ++head_;
  }
  if (head_ == items_.size()) Clear();
}


void LaterDrawing::Clear() {
  items_.clear();
  lines_.clear();
  pieces_.clear();
  head_ = 0;
}


void LaterDrawing::Compact() {
  if (head_ == 0) return;
  uint32_t lines_from = static_cast<uint32_t>(lines_.size());
  uint32_t pieces_from = static_cast<uint32_t>(pieces_.size());
  for (size_t i = head_; i < items_.size(); ++i) {
    uint32_t& from = items_[i].piece ? pieces_from : lines_from;
    from = std::min(from, items_[i].first);
  }
  for (size_t i = head_; i < items_.size(); ++i) {
    items_[i].first -= items_[i].piece ? pieces_from : lines_from;
  }
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
  lines_.erase(lines_.begin(), lines_.begin() + lines_from);
  pieces_.erase(pieces_.begin(), pieces_.begin() + pieces_from);
  head_ = 0;
}


// The cursor from the console, with nothing queued, in a frame of rows
// below any noted so far.
void LaterDrawing::TakeCursorInNewFrame() {
  cursor_.lowest += kRows;
  cursor_.place =
      (cursor_.top() + console_.CursorRow() - 1) * kColumns + (console_.CursorColumn() - 1);
}


}  // namespace mview

// The format's rules for one line, stated once: a walk of the line from its
// marks that yields its start column and its segments, in order:
//
// - a run: drawn bytes in one attribute, in the columns from the one given
//   on (counted in 8 bits, so that a centred line of more than 80 counts on
//   through 0);
// - a bell or a backspace between runs, in its own column: each takes one,
//   and neither draws a cell.
//
// Escapes and their code characters take no column: an escape sets the
// attribute of what follows it from its code character (any byte, a mark
// too), and an escape last in the line ends it. A centre mark first in the
// line is not shown; the line then starts in the column that centres what
// it shows. Sample (E byte 3, B byte 7, K byte 8, C byte 2):
//
//   line      C ab E1 cd B e K f E
//   segments    run "ab" (table[0]), run "cd" (table[1]), bell, run "e",
//               backspace, run "f"; the escape last ends the line
//   columns     centred on 7 shown: (80 - 7) / 2 = 36, so "ab" in 36 and 37
//
// Every use of a line runs this walk: counting what it shows
// (CountShown()), drawing it on a row of a DrawTarget (DrawOnRow(): the
// screen through the console, the tall screen, and the counters of where a
// drawing leaves the cursor). The plain references it is tested against
// are DrawLinePlainly() (a character at a time) and CountShown() of a span.
#ifndef MVIEW_VIEWER_LINE_WALK_H_
#define MVIEW_VIEWER_LINE_WALK_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/padded_bytes.h"
#include "console/draw_target.h"
#include "files/text_file.h"
#include "viewer/markup.h"
#include "viewer/settings.h"

namespace mview {

/// What the walk hands its segments to.
template <typename T>
concept LineSegments = requires(T& segments, const uint8_t* bytes, size_t count, uint8_t column,
                                uint8_t attr, uint8_t byte) {
  segments.Run(bytes, count, column, attr);   // count ≥ 1 drawn bytes from `column` on
  segments.Control(byte, column, attr);       // a bell or a backspace in `column`
};

/// The walk over `line` from byte `from` (FirstDrawn(), or the first shown
/// byte) and `column`, the attribute table[0] at the start. The line's file
/// marks the bytes of kRunEnds as its first set (ReadsMarkedSets(), markup.h):
/// escapes, bells and backspaces; every other byte is drawn.
template <LineSegments Segments>
[[gnu::always_inline]] inline void WalkLine(const TextLine& line, size_t from, uint8_t column,
                                            ColourTable table, Segments& segments) {
  const size_t length = line.size();
  const MarkedBytes marks = line.first();
  uint8_t attr = table[0];
  size_t run = from;  // bytes [run, the next mark) are drawn
  // The marks 64 positions at a time, each taken in turn: a code character
  // that is itself a mark lies before `run` and is passed by.
  for (size_t base = from; base < length; base += 64) {
    for (uint64_t window = marks.Window(base); window != 0; window &= window - 1) {
      const size_t stop = base + static_cast<size_t>(__builtin_ctzll(window));
      if (stop < run) continue;
      if (stop > run) {
        segments.Run(line.bytes() + run, stop - run, column, attr);
        column = static_cast<uint8_t>(column + (stop - run));
      }
      const uint8_t byte = line[stop];
      if (byte == kColourEscape) {
        if (stop + 1 >= length) return;  // an escape last ends the line
        attr = table[ColourIndex(line[stop + 1])];
        run = stop + 2;
        continue;
      }
      segments.Control(byte, column, attr);
      column = static_cast<uint8_t>(column + 1);
      run = stop + 1;
    }
  }
  if (run < length) segments.Run(line.bytes() + run, length - run, column, attr);
}

/// The column a line's first shown byte is drawn in, and that byte.
struct LineStart {
  size_t from;     // FirstDrawn()
  uint8_t column;  // 1, or the centring column
};

/// What a line of such a file shows (markup.h): the sum of its runs'
/// lengths and its bells and backspaces, at once for a line without marks.
Shown CountShown(const TextLine& line);

/// Where `line` starts: a centred line's column from the count of what it
/// shows.
LineStart CentredStartOf(const TextLine& line);
inline LineStart StartOf(const TextLine& line) {
  if (line.size() == 0 || line[0] != kCentreMark) return {0, 1};
  return CentredStartOf(line);
}

/// A line's segments drawn on row `row` of a DrawTarget, each byte as the
/// plain drawing places it: a byte whose column is on the row (1 to 80) is
/// placed there, any other lands where the cursor stands. So a run goes as
/// one write for each stretch of its columns on the row and off it; the
/// cursor is moved only where it is not already where the next byte asks.
/// A bell or a backspace on the row only owes the cursor its column (a bell
/// stays there, a backspace goes one back, not past column 1): what comes
/// next places it, or the owed place is taken before a byte off the row and
/// at the end. The bells are rung at the end, in the last shown byte's
/// attribute, which is the text attribute the line leaves. For a row the
/// target has (a row of the screen, an open row of the tall screen).
template <DrawTarget Target>
class RowDrawing {
 public:
  RowDrawing(Target& target, typename Target::Row row) : target_(target), row_(row) {}

  void Run(const uint8_t* bytes, size_t count, uint8_t column, uint8_t attr) {
    target_.SetTextAttribute(attr);
    shows_ = true;
    if (column >= 1 && column <= kColumns && count < size_t{kColumns} + 1 - column) {
      // The commonest run: on the row, short of its last column.
      if (!(at_known_ && at_ == column)) target_.MoveCursor(column, row_);
      owed_ = false;
      target_.WritePlain(PaddedBytes::WithRoomBehind(bytes, count));
      at_ = static_cast<uint8_t>(column + count);
      at_known_ = true;
      return;
    }
    while (count > 0) {
      size_t part;
      if (column >= 1 && column <= kColumns) {
        part = count < size_t{kColumns} + 1 - column ? count : size_t{kColumns} + 1 - column;
        if (!(at_known_ && at_ == column)) target_.MoveCursor(column, row_);
        owed_ = false;
        target_.WritePlain(PaddedBytes::WithRoomBehind(bytes, part));
        at_ = static_cast<uint8_t>(column + part);
        at_known_ = at_ <= kColumns;
      } else {
        // Columns 81 to 255 and 0: at the cursor, as it stands.
        const size_t off = column == 0 ? 1 : size_t{257} - column;
        part = count < off ? count : off;
        TakeOwedPlace();
        target_.WritePlain(PaddedBytes::WithRoomBehind(bytes, part));
        at_known_ = false;
      }
      bytes += part;
      count -= part;
      column = static_cast<uint8_t>(column + part);
    }
  }

  void Control(uint8_t byte, uint8_t column, uint8_t attr) {
    target_.SetTextAttribute(attr);
    shows_ = true;
    if (byte == kBell) ++bells_;
    if (column >= 1 && column <= kColumns) {
      owed_ = true;
      owed_column_ = static_cast<uint8_t>(StepCursor({column, 0}, byte).column);
      return;
    }
    // Off the row: where the cursor stands, a bell leaves it and a backspace
    // takes it back.
    if (byte == kBell) return;
    TakeOwedPlace();
    target_.WriteChar(byte);
    at_known_ = false;
  }

  /// The owed place and the bells; whether the line wrote anything.
  bool Finish() {
    TakeOwedPlace();
    if (bells_ > 0) target_.RingBells(bells_);
    return shows_;
  }

 private:
  void TakeOwedPlace() {
    if (!owed_) return;
    owed_ = false;
    if (!(at_known_ && at_ == owed_column_)) target_.MoveCursor(owed_column_, row_);
    at_ = owed_column_;
    at_known_ = true;
  }

  Target& target_;
  const typename Target::Row row_;
  bool at_known_ = false;  // the cursor stands in column at_ of the row
  uint8_t at_ = 0;
  bool owed_ = false;  // a bell or backspace left the cursor in owed_column_
  uint8_t owed_column_ = 0;
  uint64_t bells_ = 0;
  bool shows_ = false;
};

/// `line` drawn on row `row` of `target` (a row the target has), colour
/// code i in table[i]: what DrawLinePlainly() leaves, cells, cursor, text
/// attribute and bells. Gives whether it wrote anything.
template <DrawTarget Target>
bool DrawOnRow(Target& target, const TextLine& line, typename Target::Row row, ColourTable table) {
  const LineStart start = StartOf(line);
  if (start.from == line.size()) return false;  // nothing shows
  RowDrawing<Target> drawing(target, row);
  WalkLine(line, start.from, start.column, table, drawing);
  return drawing.Finish();
}

/// The plain form of one line, read whole into `line`: each shown byte
/// placed at (column, row) and written, a character at a time. A place off
/// the target is ignored by it, so that such a byte lands at the cursor.
template <DrawTarget Target>
void DrawLinePlainly(Target& target, std::span<const uint8_t> line, typename Target::Row row,
                     ColourTable table) {
  size_t i = FirstDrawn(line);
  uint8_t column = i == 1 ? CentringColumn(CountShown(line).count) : 1;
  uint8_t colour = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == kColourEscape) {
      if (i + 1 == line.size()) return;
      colour = ColourIndex(line[++i]);
      continue;
    }
    target.MoveCursor(column, row);
    target.SetTextAttribute(table[colour]);
    target.WriteChar(line[i]);
    ++column;
  }
}

}  // namespace mview

#endif  // MVIEW_VIEWER_LINE_WALK_H_

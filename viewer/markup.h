// The rules of the marked-up text format, in one place: which bytes are
// controls, what a line shows, where a centred line starts, and how the
// display's 8-bit row and column counters run on.
#ifndef MVIEW_VIEWER_MARKUP_H_
#define MVIEW_VIEWER_MARKUP_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "files/text_file.h"

namespace mview {

/// First in a line: the line is centred. Anywhere else: a glyph.
inline constexpr uint8_t kCentreMark = 2;
/// Followed by a code character: the colour index for the rest of the line.
inline constexpr uint8_t kColourEscape = 3;
/// Bytes that the screen does not draw but that move its cursor (or ring).
inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kBackspace = 8;
/// Bytes of a line that are kept; the rest of a longer line is not shown.
inline constexpr size_t kLongestLine = 255;

/// The colour index a code character selects: its digit, else 0.
inline uint8_t ColourIndex(uint8_t code) {
  return (code >= '0' && code <= '9') ? static_cast<uint8_t>(code - '0') : 0;
}

/// Where a line's drawing starts: past its centre mark, if it has one.
inline size_t FirstDrawn(std::span<const uint8_t> line) {
  return (!line.empty() && line[0] == kCentreMark) ? 1 : 0;
}

/// What a line shows: how many of its bytes from FirstDrawn() on are
/// neither colour escapes nor their code characters (an escape last in the
/// line ends it), and whether a bell or a backspace is among them.
struct Shown {
  size_t count;
  bool moves_cursor;
};
/// Byte by byte, as the rule says.
Shown CountShown(std::span<const uint8_t> line);

/// The two sets a marked-up file is read with (TextFile's first and second
/// sets): the bytes that end a run of drawn bytes (escapes, bells,
/// backspaces), and escapes and centre marks. A byte in both is an escape; a
/// byte of the second alone a centre mark (if first in its line).
inline constexpr ByteSet kRunEnds{kColourEscape, kBell, kBackspace};
inline constexpr ByteSet kEscapesAndCentres{kColourEscape, kCentreMark};

/// Whether `file` marks those sets: the line walk (line_walk.h) and the
/// scanner (mark_scanner.h) take the first and second marks of every line
/// and word they are handed to be them, so each of them is handed only
/// lines and bytes of such a file.
inline bool ReadsMarkedSets(const TextFile& file) {
  return file.first_set() == kRunEnds && file.second_set() == kEscapesAndCentres;
}

/// The column a centred line showing `shown` characters starts in:
/// (80 - shown) / 2 in 16 bits, kept to 8, so that a line of more than 80
/// starts far to the right and its column counts on through 0.
inline uint8_t CentringColumn(size_t shown) {
  auto difference = static_cast<int16_t>(80 - static_cast<int>(shown));
  return static_cast<uint8_t>(static_cast<int16_t>(difference / 2));
}

/// The row a line is drawn on, after the one on `row`: 255 is followed by 0.
inline uint8_t NextRow(uint8_t row) { return static_cast<uint8_t>(row + 1); }

/// Whether a row or column counter names a place on the 80 x 25 screen.
inline bool IsScreenRow(uint8_t row) { return row >= 1 && row <= 25; }

/// Lines drawn from one on `row` (a row off the screen, 26 to 255 or 0)
/// until the next one's row is 1 again.
inline size_t LinesUntilRowOne(uint8_t row) { return row == 0 ? 1 : 257u - row; }

/// Characters drawn from one in `column` on, up to the one whose column
/// is 1 again.
inline size_t CharactersUntilColumnOne(uint8_t column) {
  return column == 0 ? 1 : column == 1 ? 256 : 257u - column;
}

/// Whether a line whose first character is drawn in `column` and that
/// shows `shown` characters has its column count on through 0 to 1 again.
inline bool ColumnComesRound(uint8_t column, size_t shown) {
  return shown > CharactersUntilColumnOne(column);
}

}  // namespace mview

#endif  // MVIEW_VIEWER_MARKUP_H_

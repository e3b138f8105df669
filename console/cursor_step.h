// The one rule for how the cursor moves as bytes are written at it, for
// every screen and every count of where a drawing leaves the cursor: the
// 80 x 25 Screen, the TallScreen, and the viewer's cursor counters.
//
// Rows here never run out: a step past the last row gives the row below
// it, and a screen with a last row scrolls there instead, keeping the
// cursor on its last row (Screen::Put()).
#ifndef MVIEW_CONSOLE_CURSOR_STEP_H_
#define MVIEW_CONSOLE_CURSOR_STEP_H_

#include <cstdint>

namespace mview {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

/// The bytes that move the cursor without drawing a cell.
inline constexpr uint8_t kBellByte = 7;       // rings; the cursor stays
inline constexpr uint8_t kBackspaceByte = 8;  // one back, not past column 1
inline constexpr uint8_t kLineFeedByte = 10;  // the next row, the column kept
inline constexpr uint8_t kReturnByte = 13;    // column 1

/// Whether writing `byte` at the cursor moves it without drawing a cell.
constexpr bool IsCursorControl(uint8_t byte) {
  return byte == kBellByte || byte == kBackspaceByte || byte == kLineFeedByte ||
         byte == kReturnByte;
}

/// The cursor: column 1 to 80, and a row counted from 1 that never runs out.
struct CursorPosition {
  int column;
  int64_t row;
  constexpr bool operator==(const CursorPosition&) const = default;
};

/// Whether a cell drawn in column 80 takes the cursor to column 1 of the next
/// row (kWraps), or leaves it in column 80 (kStays), as a format may ask.
enum class AtRowEnd : uint8_t { kWraps, kStays };

/// Where the cursor stands after `byte` is written at `at`: a drawn cell one
/// place on, from column 80 to column 1 of the next row (when it wraps); a
/// backspace one back, not past column 1; a bell nowhere; CR to column 1;
/// LF to the next row, the column kept.
constexpr CursorPosition StepCursor(CursorPosition at, uint8_t byte,
                                    AtRowEnd row_end = AtRowEnd::kWraps) {
  switch (byte) {
    case kBellByte:
      return at;
    case kBackspaceByte:
      return {at.column > 1 ? at.column - 1 : 1, at.row};
    case kReturnByte:
      return {1, at.row};
    case kLineFeedByte:
      return {at.column, at.row + 1};
    default:
      if (at.column < kColumns) return {at.column + 1, at.row};
      return row_end == AtRowEnd::kWraps ? CursorPosition{1, at.row + 1} : at;
  }
}

/// StepCursor() for `cells` drawn cells in a row, wrapping: the cursor's
/// place counted 80 to a row moves on by `cells`.
constexpr CursorPosition StepCursorOver(CursorPosition at, int64_t cells) {
  const int64_t place = at.row * kColumns + (at.column - 1) + cells;
  return {static_cast<int>(place % kColumns) + 1, place / kColumns};
}

/// A cursor position as one number, 80 to a row, and back: for counters
/// that move a cursor over many rows at once.
constexpr int64_t PlaceOf(CursorPosition at) { return at.row * kColumns + (at.column - 1); }
constexpr CursorPosition PositionOf(int64_t place) {
  return {static_cast<int>(place % kColumns) + 1, place / kColumns};
}

}  // namespace mview

#endif  // MVIEW_CONSOLE_CURSOR_STEP_H_

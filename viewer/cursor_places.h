// Where the cursor stands after a word of lines running on, from the
// word's masks (mark_scanner.h): the count behind the run-on drawing's
// pass-over, in a plain form and a form that takes a shortcut where the
// counts alone decide it. Places count from column 1 of the screen's first
// row on, 80 to a row and never coming round: one on for each drawn
// character, one back for each backspace but at column 1 (StepCursor(),
// console/cursor_step.h).
#ifndef MVIEW_VIEWER_CURSOR_PLACES_H_
#define MVIEW_VIEWER_CURSOR_PLACES_H_

#include <algorithm>
#include <cstdint>

#include "console/cursor_step.h"
#include "console/screen.h"
#include "viewer/mark_scanner.h"

namespace mview {

/// The cursor's place after word `m` from `place`, a backspace at a time.
inline int64_t PlaceAfterPlainly(const WordMasks& m, int64_t place) {
  uint64_t drawn = m.drawn;
  for (uint64_t backspaces = m.backspaces; backspaces != 0; backspaces &= backspaces - 1) {
    const uint64_t before = (backspaces & (0 - backspaces)) - 1;
    place += __builtin_popcountll(drawn & before);
    drawn &= ~before;
    place = PlaceOf(StepCursor(PositionOf(place), kBackspaceByte));
  }
  return place + __builtin_popcountll(drawn);
}

/// The same, from the counts alone where they decide it: without
/// backspaces; with nothing drawn, when the backspaces go back to the row's
/// start at most; and when the cursor cannot leave its row (too few drawn
/// to reach its end) nor stand at its start at a backspace (at least as
/// many columns before it as backspaces), so that each backspace takes it
/// back one. Where it cannot leave its row but may stand at its start, the
/// column is a walk held at 0 from below, whose end is the walk's own end
/// (drawn less backspaces) raised by how far the walk would have gone below
/// 0, if further than the column it started from: the lowest of the walk's
/// sums after each backspace gives it, and these do not depend on one
/// another.
inline int64_t PlaceAfter(const WordMasks& m, int64_t place) {
  const int drawn = __builtin_popcountll(m.drawn);
  if (m.backspaces == 0) return place + drawn;
  const int64_t column = place % kColumns;  // from 0
  const int64_t back = __builtin_popcountll(m.backspaces);
  if (drawn == 0) return place - std::min(column, back);
  if (column + drawn >= kColumns) return PlaceAfterPlainly(m, place);
  if (column >= back) return place + drawn - back;
  int64_t lowest = 0, k = 0;
  for (uint64_t backspaces = m.backspaces; backspaces != 0; backspaces &= backspaces - 1) {
    const uint64_t before = (backspaces & (0 - backspaces)) - 1;
    lowest = std::min(lowest, __builtin_popcountll(m.drawn & before) - ++k);
  }
  return place - column + drawn - back + std::max(column, -lowest);
}

}  // namespace mview

#endif  // MVIEW_VIEWER_CURSOR_PLACES_H_

#include "viewer/markup.h"

namespace mview {
namespace {

// What a line shows from position `from` on, stepping from one marked
// byte (an escape, a bell, a backspace) to the next.
Shown CountShownFrom(const TextLine& line, size_t from) {
  const size_t length = line.size();
  const MarkedBytes marks = line.first();
  size_t count = 0;
  bool moves_cursor = false;
  size_t stop = marks.Next(from);
  while (stop < length) {
    if (line[stop] == kColourEscape) {
      count += stop - from;
      if (stop + 1 >= length) return {count, moves_cursor};
      from = stop + 2;  // past the escape's code character, whatever it is
      stop = marks.Next(from);
    } else {
      moves_cursor = true;
      stop = marks.Next(stop + 1);
    }
  }
  return {count + length - from, moves_cursor};
}

}  // namespace

Shown CountShown(std::span<const uint8_t> line) {
  Shown shown{0, false};
  for (size_t i = FirstDrawn(line); i < line.size(); ++i) {
    if (line[i] == kColourEscape) {
      if (i + 1 == line.size()) break;
      ++i;
      continue;
    }
    ++shown.count;
    if (line[i] == kBell || line[i] == kBackspace) shown.moves_cursor = true;
  }
  return shown;
}

Shown CountShown(const TextLine& line) {
  // A line of a few bytes a byte at a time, and a short one with marks from
  // its first mark on: fewer steps than from mark to mark.
  constexpr size_t kFew = 8, kShort = 24;
  if (line.size() <= kFew) return CountShown(line.span());
  const size_t from = FirstDrawn(line.span());
  const size_t first_mark = line.first().Next(from);
  if (first_mark == line.size()) return {line.size() - from, false};
  if (line.size() > kShort) return CountShownFrom(line, from);
  Shown shown = CountShown(line.span().subspan(first_mark));
  shown.count += first_mark - from;
  return shown;
}

}  // namespace mview

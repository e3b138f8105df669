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
  // A short line a byte at a time: fewer steps than from mark to mark.
  constexpr size_t kShort = 8;
  if (line.size() <= kShort) return CountShown(line.span());
  return CountShownFrom(line, FirstDrawn(line.span()));
}

}  // namespace mview

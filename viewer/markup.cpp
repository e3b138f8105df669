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

// How many escapes `text` holds, when none of them has an escape for its
// code character and there is no bell or backspace among its bytes;
// otherwise nothing. Escapes are the second set.
std::optional<size_t> CountPlainEscapes(const TextLine& text) {
  const size_t escapes = text.second().Count(0);
  if (text.first().Count(0) != escapes || text.second().AnyAdjacent(0)) return std::nullopt;
  return escapes;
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

Shown CountShown(const TextLine& line) { return CountShownFrom(line, FirstDrawn(line.span())); }

std::optional<size_t> CountShownTogether(std::span<const TextLine> lines) {
  // Lines are plain when none is cut short and none ends in an escape:
  // then what they show together is their bytes less two for each escape,
  // counted over all of them at once.
  size_t bytes = 0;  // less the centring marks
  bool plain = true;
  for (const TextLine& line : lines) {
    const size_t from = FirstDrawn(line.span());
    bytes += line.size() - from;
    plain &= line.size() < kLongestLine &&
             (line.size() == from || line[line.size() - 1] != kColourEscape);
  }
  if (plain && !lines.empty()) {
    std::optional<size_t> escapes =
        CountPlainEscapes(TextLine::Joined(lines.front(), lines.back()));
    if (escapes) return bytes - 2 * *escapes;
  }
  size_t count = 0;
  for (const TextLine& line : lines) {
    Shown shown = CountShown(line);
    if (shown.moves_cursor) return std::nullopt;
    count += shown.count;
  }
  return count;
}

}  // namespace mview

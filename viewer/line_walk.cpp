#include "viewer/line_walk.h"

namespace mview {
namespace {

// The walk's segments counted.
struct ShownCount {
  Shown shown{0, false};
  void Run(const uint8_t*, size_t count, uint8_t, uint8_t) { shown.count += count; }
  void Control(uint8_t, uint8_t, uint8_t) {
    ++shown.count;
    shown.moves_cursor = true;
  }
};
static_assert(LineSegments<ShownCount>);

constexpr uint8_t kAnyColours[10] = {};

}  // namespace

Shown CountShown(const TextLine& line) {
  const size_t from = FirstDrawn(line.span());
  if (RunEndsIn(line).Next(from) == line.size()) return {line.size() - from, false};
  ShownCount count;
  WalkLine(line, from, 1, ColourTable(kAnyColours), count);
  return count.shown;
}

LineStart CentredStartOf(const TextLine& line) {
  return {1, CentringColumn(CountShown(line).count)};
}

}  // namespace mview

#include "viewer/cursor_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace mview {
namespace {

// Words of drawn characters and backspaces in every proportion, some in
// runs, from every column of a row and rows apart: the shortcut gives the
// place that a backspace at a time gives, at the edges of each of its
// conditions too (as many backspaces as columns before the cursor, or one
// more; drawn characters that reach the row's end, or stop one short).
TEST(CursorPlacesTest, PlaceAfterIsThePlainCount) {
  std::mt19937_64 random(29);
  for (int trial = 0; trial < 200000; ++trial) {
    WordMasks m{};
    const unsigned backspaces_in_8 = static_cast<unsigned>(random() % 9);
    const unsigned drawn_in_8 = static_cast<unsigned>(random() % 9);
    for (int bit = 0; bit < 64; ++bit) {
      const uint64_t b = uint64_t{1} << bit;
      if (random() % 8 < backspaces_in_8) {
        m.backspaces |= b;
      } else if (random() % 8 < drawn_in_8) {
        m.drawn |= b;
      }
    }
    const int split = static_cast<int>(random() % 64);
    if (trial % 4 == 0) {  // drawn first
      m.backspaces &= ~uint64_t{0} << split;
      m.drawn &= ~(~uint64_t{0} << split);
    } else if (trial % 4 == 1) {  // backspaces first
      m.backspaces &= ~(~uint64_t{0} << split);
      m.drawn &= ~uint64_t{0} << split;
    }
    // A column anywhere, or at an edge of the shortcut's conditions.
    const int64_t back = __builtin_popcountll(m.backspaces);
    const int64_t drawn = __builtin_popcountll(m.drawn);
    const int64_t edge = static_cast<int64_t>(random() % 3) - 1;
    const int64_t column = trial % 3 == 0   ? back + edge
                           : trial % 3 == 1 ? kColumns - drawn + edge
                                            : static_cast<int64_t>(random() % kColumns);
    const int64_t place = static_cast<int64_t>(random() % 4) * kColumns +
                          std::clamp<int64_t>(column, 0, kColumns - 1);
    ASSERT_EQ(PlaceAfter(m, place), PlaceAfterPlainly(m, place))
        << "from " << place << "\n" << MaskDiagram("drawn", m.drawn)
        << MaskDiagram("backspaces", m.backspaces);
  }
}

}  // namespace
}  // namespace mview

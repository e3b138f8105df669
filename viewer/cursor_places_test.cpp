#include "viewer/cursor_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/cpu.h"

namespace mview {
namespace {

// Words of drawn characters and backspaces in every proportion, some in
// runs, from every column of a row and rows apart: the shortcut gives the
// place that a backspace at a time gives, at the edges of each of its
// conditions too (as many backspaces as columns before the cursor, or one
// more; drawn characters that reach the row's end, or stop one short), in
// the portable form and the AVX2 form.
TEST(CursorPlacesTest, PlaceAfterIsThePlainCount) {
#if defined(__x86_64__)
  const bool avx2 = ThisCpu().avx2 && ThisCpu().popcnt;
#endif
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
#if defined(__x86_64__)
    // And the AVX2 form, which takes the walk's levels past a few backspaces.
    if (avx2) {
      ASSERT_EQ(PlaceAfterAvx2(m, place), PlaceAfterPlainly(m, place))
          << "from " << place << "\n" << MaskDiagram("drawn", m.drawn)
          << MaskDiagram("backspaces", m.backspaces);
    }
#endif
  }
}

#if defined(__x86_64__)
// The walk's columns of a word, a byte to a lane, against a step at a time
// (StepCursor()): drawn characters and backspaces in every proportion and
// in runs, from every column; and where the cursor reaches the row's end,
// the walk says so. Of the drawn characters, the last at each place are
// those a place at a time picks.
TEST(CursorPlacesTest, TheWalksColumnsAreAStepAtATime) {
  if (!(ThisCpu().avx2 && ThisCpu().popcnt)) GTEST_SKIP() << "no AVX2 and popcnt";
  std::mt19937_64 random(31);
  int reached_end = 0, walked = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    uint64_t drawn = 0, backspaces = 0;
    const unsigned backspaces_in_8 = static_cast<unsigned>(random() % 9);
    const unsigned drawn_in_8 = static_cast<unsigned>(random() % 9);
    const int run = 1 + static_cast<int>(random() % 16);
    bool back = false;
    for (int bit = 0; bit < 64; ++bit) {
      if (bit % run == 0) back = random() % 2 == 0;
      const uint64_t b = uint64_t{1} << bit;
      if (trial % 2 == 0 ? back && random() % 8 < backspaces_in_8 : random() % 8 < backspaces_in_8) {
        backspaces |= b;
      } else if (random() % 8 < drawn_in_8) {
        drawn |= b;
      }
    }
    const int column = static_cast<int>(random() % kColumns);
    int at = column, highest = 0, lowest = 0;
    bool ends_row = false;
    int8_t after[64];
    int last_at[2 * kColumns] = {};  // one past the byte last drawn at each place
    for (int i = 0; i < 64; ++i) {
      const uint64_t b = uint64_t{1} << i;
      if ((drawn & b) != 0) {
        last_at[at] = i + 1;
        ++at;
        ends_row = ends_row || at == kColumns;
      } else if ((backspaces & b) != 0 && at > 0 && !ends_row) {
        --at;
      }
      after[i] = static_cast<int8_t>(at - column);
      highest = std::max(highest, at - column);
      lowest = std::min(lowest, at - column);
    }
    WordLevels levels;
    const bool walks = WalkLevelsAvx2(drawn, backspaces, column, levels);
    ASSERT_EQ(walks, !ends_row) << "from " << column << "\n" << MaskDiagram("drawn", drawn)
                                << MaskDiagram("backspaces", backspaces);
    if (!walks) {
      ++reached_end;
      continue;
    }
    ++walked;
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(levels.after[i], after[i]) << "byte " << i << " from " << column << "\n"
                                           << MaskDiagram("drawn", drawn)
                                           << MaskDiagram("backspaces", backspaces);
    }
    ASSERT_EQ(levels.last, after[63]);
    ASSERT_EQ(levels.highest, highest);
    ASSERT_EQ(levels.lowest, lowest);
    uint64_t last_drawn = 0;
    for (int place : last_at) {
      if (place > 0) last_drawn |= uint64_t{1} << (place - 1);
    }
    ASSERT_EQ(LastDrawnAtEachPlaceAvx2(levels, drawn), last_drawn)
        << "from " << column << "\n" << MaskDiagram("drawn", drawn)
        << MaskDiagram("backspaces", backspaces);
  }
  EXPECT_GT(reached_end, 1000);
  EXPECT_GT(walked, 1000);
}
#endif

}  // namespace
}  // namespace mview

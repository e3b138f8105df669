#include "console/cursor_step.h"

#include <gtest/gtest.h>

#include "console/screen.h"

namespace mview {
namespace {

// The rule at the edges of a row, with and without the wrap.
TEST(CursorStepTest, EachByteAtTheRowsEdges) {
  struct Case {
    uint8_t byte;
    CursorPosition at;
    AtRowEnd row_end;
    CursorPosition want;
  };
  const Case kCases[] = {
      {'A', {1, 1}, AtRowEnd::kWraps, {2, 1}},   {'A', {80, 1}, AtRowEnd::kWraps, {1, 2}},
      {'A', {80, 7}, AtRowEnd::kStays, {80, 7}}, {'A', {79, 7}, AtRowEnd::kStays, {80, 7}},
      {0, {80, 30}, AtRowEnd::kWraps, {1, 31}},  {8, {1, 4}, AtRowEnd::kWraps, {1, 4}},
      {8, {2, 4}, AtRowEnd::kWraps, {1, 4}},     {8, {80, 4}, AtRowEnd::kWraps, {79, 4}},
      {7, {80, 4}, AtRowEnd::kWraps, {80, 4}},   {13, {57, 4}, AtRowEnd::kWraps, {1, 4}},
      {10, {57, 4}, AtRowEnd::kWraps, {57, 5}},  {10, {80, 25}, AtRowEnd::kStays, {80, 26}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StepCursor(c.at, c.byte, c.row_end), c.want)
        << "byte " << int{c.byte} << " at " << c.at.column << "," << c.at.row;
  }
}

// A run of drawn cells moves the cursor as that many steps do, from any
// column, over rows.
TEST(CursorStepTest, ARunOfCellsIsItsSteps) {
  for (int column = 1; column <= kColumns; ++column) {
    CursorPosition stepped{column, 3};
    for (int64_t cells = 0; cells <= 3 * kColumns; ++cells) {
      ASSERT_EQ(StepCursorOver({column, 3}, cells), stepped) << column << " " << cells;
      ASSERT_EQ(PositionOf(PlaceOf(stepped)), stepped);
      stepped = StepCursor(stepped, 'x');
    }
  }
}

// The screen moves its cursor by the rule, and scrolls where a step leaves
// its last row.
TEST(CursorStepTest, TheScreenFollowsTheRule) {
  for (int byte : {7, 8, 10, 13, int{'A'}}) {
    for (int row : {1, 12, 25}) {
      for (int column : {1, 2, 40, 79, 80}) {
        Screen screen;
        screen.MoveCursor(column, row);
        screen.Put(static_cast<uint8_t>(byte));
        CursorPosition want = StepCursor({column, row}, static_cast<uint8_t>(byte));
        if (want.row > kRows) want.row = kRows;
        EXPECT_EQ(screen.cursor_column(), want.column) << byte << " " << column << "," << row;
        EXPECT_EQ(screen.cursor_row(), want.row) << byte << " " << column << "," << row;
      }
    }
  }
}

static_assert(StepCursor({80, 1}, 'x') == CursorPosition{1, 2});
static_assert(!IsCursorControl(9) && IsCursorControl(7) && IsCursorControl(13));

}  // namespace
}  // namespace mview

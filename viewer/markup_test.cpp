#include "viewer/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "viewer/line_walk.h"
#include "viewer/mark_scanner.h"

namespace mview {
namespace {

constexpr Location kHere{0, 0};

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(MarkupTest, WhatALineShows) {
  struct Case {
    std::string line;
    size_t count;
    bool moves_cursor;
  };
  const Case kCases[] = {
      {"", 0, false},
      {"abc", 3, false},
      {"\x02", 0, false},  // the centre mark alone
      {"\x02"
       "abc",
       3, false},           // the centre mark is not shown
      {"a\x02", 2, false},  // later, byte 2 is a glyph
      {"a\x03"
       "1b",
       2, false},           // an escape and its code are not shown
      {"a\x03", 1, false},  // an escape last ends the line
      {"a\x03\x03"
       "b",
       2, false},  // an escape's code may be an escape
      {"a\x03"
       "\x07"
       "b",
       2, false},  // or a bell, which then does not ring
      {"a\x07"
       "b",
       3, true},  // a bell is shown and moves nothing but counts
      {"\x02"
       "a\x08",
       2, true},
      {std::string(254, 'x'), 254, false},
  };
  // Each line also with 30 characters more before its first shown byte, so
  // that the marks are walked from mark to mark, not a byte at a time.
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (const Case& c : kCases) {
    if (c.line.empty() || c.line.size() > 200) continue;
    const size_t at = c.line[0] == '\x02' ? 1 : 0;
    cases.push_back({c.line.substr(0, at) + std::string(30, 'p') + c.line.substr(at), c.count + 30,
                     c.moves_cursor});
  }
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    Shown plain = CountShown(Bytes(c.line));
    EXPECT_EQ(plain.count, c.count);
    EXPECT_EQ(plain.moves_cursor, c.moves_cursor);
    // The same from the marks of the line read from a file.
    dir.Write("f", c.line + "\r\nnext\r\n");
    TextFile file(kLongestLine, kRunEnds, kEscapesAndCentres);
    file.Open("f", kHere);
    std::span<const TextLine> lines = file.ReadLines(kHere);
    ASSERT_EQ(lines.size(), 2u);
    Shown marked = CountShown(lines[0]);
    EXPECT_EQ(marked.count, c.count);
    EXPECT_EQ(marked.moves_cursor, c.moves_cursor);
    // And by the byte roles the run-on drawing is checked against.
    size_t shown = 0;
    bool moves = false;
    for (ByteRole role : ClassifyPlainly(Bytes(c.line))) {
      shown += role == ByteRole::kDrawn || role == ByteRole::kRinging || role == ByteRole::kBackingUp;
      moves |= role == ByteRole::kRinging || role == ByteRole::kBackingUp;
    }
    EXPECT_EQ(shown, c.count);
    EXPECT_EQ(moves, c.moves_cursor);
    file.Close(kHere);
  }
}

TEST(MarkupTest, CentringColumnCountsInEightBits) {
  const std::pair<size_t, int> kCases[] = {
      {0, 40}, {1, 39}, {2, 39},   {78, 1},    {79, 0},
      {80, 0}, {81, 0}, {82, 255}, {100, 246}, {254, 169},
  };
  for (auto [shown, column] : kCases) EXPECT_EQ(CentringColumn(shown), column) << shown;
}

TEST(MarkupTest, RowsAndColumnsComeRound) {
  EXPECT_EQ(NextRow(1), 2);
  EXPECT_EQ(NextRow(255), 0);
  EXPECT_TRUE(IsScreenRow(1));
  EXPECT_TRUE(IsScreenRow(25));
  EXPECT_FALSE(IsScreenRow(0));
  EXPECT_FALSE(IsScreenRow(26));
  // From row 26, lines on 26..255 and 0: then row 1 again.
  EXPECT_EQ(LinesUntilRowOne(26), 231u);
  EXPECT_EQ(LinesUntilRowOne(255), 2u);
  EXPECT_EQ(LinesUntilRowOne(0), 1u);
  const struct {
    uint8_t column;
    size_t shown;
    bool comes_round;
  } kColumns[] = {
      {1, 255, false}, {2, 255, false}, {2, 256, true},   {0, 1, false},   {0, 2, true},
      {255, 2, false}, {255, 3, true},  {169, 88, false}, {169, 89, true},
  };
  for (const auto& c : kColumns) {
    EXPECT_EQ(ColumnComesRound(c.column, c.shown), c.comes_round)
        << int(c.column) << " " << c.shown;
  }
}

}  // namespace
}  // namespace mview

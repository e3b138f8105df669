#include "console/tall_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mview {
namespace {

// Keeps the rows handed on.
struct Rows : RowSink {
  std::vector<RowCells> rows;
  void TakeRow(const RowCells& row) override { rows.push_back(row); }
  std::string Text(size_t row) const {  // row from 1, trailing blanks cut
    std::string s(reinterpret_cast<const char*>(rows.at(row - 1).ch), kColumns);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

struct ByteCase {
  uint8_t byte;
  int column;
  int64_t row;  // cursor before
  int want_column;
  int64_t want_row;
  bool draws;
};

// The bytes act as on the 80 x 25 screen, but that rows never run out:
// row 25 and row 300 are like any other.
TEST(TallScreenTest, EachByteMovesTheCursorAsTheScreenDoesButNeverScrolls) {
  const ByteCase kCases[] = {
      {7, 5, 3, 5, 3, false},       {8, 5, 3, 4, 3, false},    {8, 1, 3, 1, 3, false},
      {13, 40, 3, 1, 3, false},     {10, 40, 3, 40, 4, false}, {10, 40, 25, 40, 26, false},
      {'A', 5, 3, 6, 3, true},      {'A', 80, 3, 1, 4, true},  {'A', 80, 25, 1, 26, true},
      {'A', 80, 300, 1, 301, true}, {0, 5, 3, 6, 3, true},     {9, 5, 3, 6, 3, true},
      {26, 5, 300, 6, 300, true},   {27, 5, 3, 6, 3, true},
  };
  for (const ByteCase& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "byte " << int(c.byte) << " at (" << c.column << "," << c.row << ")");
    Rows rows;
    TallScreen s(rows);
    s.set_text_attribute(0x1E);
    s.Put('m');  // a marker on row 1: nothing scrolls it away
    s.MoveCursor(c.column, c.row);
    s.Put(c.byte);
    EXPECT_EQ(s.cursor_column(), c.want_column);
    EXPECT_EQ(s.cursor_row(), c.want_row);
    EXPECT_EQ(s.bells(), c.byte == 7 ? 1u : 0u);
    s.Finish();
    ASSERT_EQ(static_cast<int64_t>(rows.rows.size()), c.draws ? c.row : 1);
    EXPECT_EQ(rows.rows[0].ch[0], 'm');
    const RowCells& drawn = rows.rows[static_cast<size_t>(c.draws ? c.row : 1) - 1];
    if (c.draws) {
      EXPECT_EQ(drawn.ch[c.column - 1], c.byte);
      EXPECT_EQ(drawn.attr[c.column - 1], 0x1E);
    }
  }
}

TEST(TallScreenTest, PositionsOffTheScreenAreIgnored) {
  Rows rows;
  TallScreen s(rows);
  s.MoveCursor(7, 4);
  for (auto [column, row] : {std::pair<int, int64_t>{0, 2}, {81, 2}, {255, 9}, {3, 0}, {3, -1}}) {
    s.MoveCursor(column, row);
    EXPECT_EQ(s.cursor_column(), 7);
    EXPECT_EQ(s.cursor_row(), 4);
  }
  s.MoveCursor(80, 1000);  // any row below is on the screen
  EXPECT_EQ(s.cursor_row(), 1000);
}

// Blank cells are spaces in the attribute the screen was made with, rows
// never drawn on included; a screen drawn on nowhere has one row.
TEST(TallScreenTest, GivesTheRowsReachedAndBlanksInTheClearingAttribute) {
  {
    Rows rows;
    TallScreen s(rows, 0x17);
    s.Finish();
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].ch[79], ' ');
    EXPECT_EQ(rows.rows[0].attr[79], 0x17);
  }
  {
    Rows rows;
    TallScreen s(rows, 0x17);
    s.StartLine(1);
    s.StartLine(2);
    s.StartLine(3);  // an empty third line still counts
    s.Finish();
    EXPECT_EQ(rows.rows.size(), 3u);
  }
  {
    Rows rows;
    TallScreen s(rows, 0x17);
    s.StartLine(1);
    s.MoveCursor(80, 1);
    s.Put('x');  // the cursor goes on to row 2, which nothing reaches
    s.Put(10);
    s.Put(10);
    s.Finish();
    EXPECT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(s.rows_reached(), 1);
  }
}

// A row goes on as soon as nothing can change it: above both the next
// line's row and the cursor; memory stays at the rows still open.
TEST(TallScreenTest, HandsOnRowsAsSoonAsTheyAreFinal) {
  Rows rows;
  TallScreen s(rows);
  for (int64_t line = 1; line <= 1000; ++line) {
    s.StartLine(line);
    // The row the cursor stands on is still open: a centred line may
    // draw its first character there.
    EXPECT_EQ(static_cast<int64_t>(rows.rows.size()), std::max<int64_t>(0, line - 2));
    s.MoveCursor(1, line);
    // Once the line's first position has moved the cursor off it, the row
    // the last line left the cursor on is final too.
    EXPECT_EQ(static_cast<int64_t>(rows.rows.size()), line - 1);
    s.Put(static_cast<uint8_t>('0' + line % 10));
  }
  // A cursor left above the next line keeps its row open: the next line
  // may draw its first character there.
  s.MoveCursor(80, 1000);
  s.Put('x');
  s.Put(8);  // on row 1001 now, and no further left than column 1
  s.StartLine(1005);
  EXPECT_EQ(rows.rows.size(), 1000u);
  s.MoveCursor(1, 1000);  // above the rows still open: ignored
  EXPECT_EQ(s.cursor_row(), 1001);
  s.Put('y');
  s.Finish();
  ASSERT_EQ(rows.rows.size(), 1005u);
  EXPECT_EQ(rows.Text(1000), "0" + std::string(78, ' ') + "x");
  EXPECT_EQ(rows.Text(1001), "y");
  EXPECT_EQ(rows.Text(1005), "");
  EXPECT_EQ(rows.Text(257), "7");  // nothing came round after 255
}

TEST(TallScreenTest, KeepsOnlyTheRowsUpToItsLimit) {
  Rows rows;
  TallScreen s(rows, 15, 3);
  for (int64_t line = 1; line <= 3; ++line) {
    s.StartLine(line);
    s.MoveCursor(1, line);
    s.Put('a');
  }
  EXPECT_FALSE(s.Full());  // row 3 is open while the cursor stands on it
  s.StartLine(4);
  s.Put(10);
  s.StartLine(5);
  EXPECT_TRUE(s.Full());
  s.Finish();
  EXPECT_EQ(rows.rows.size(), 3u);
  Rows short_rows;
  TallScreen t(short_rows, 15, 3);
  t.StartLine(1);
  t.Finish();
  EXPECT_EQ(short_rows.rows.size(), 1u);  // the limit is no more than a limit
}

// The operations every drawing target has, on rows that never run out:
// cells each in their attribute, bells and backspaces among them; spaces to
// the row's end; a scroll that takes the cursor a row down; a clear of the
// rows still open.
TEST(TallScreenTest, TheTargetsOperationsOnRowsThatNeverRunOut) {
  Rows rows;
  TallScreen screen(rows, 7);
  const uint8_t ch[] = {'a', 'b', 8, 'c', 7, 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t attrs[] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  screen.StartLine(1);
  screen.MoveCursor(5, 1);
  screen.WriteCells(PaddedBytes::WithRoomBehind(ch, 6), PaddedBytes::WithRoomBehind(attrs, 6));
  EXPECT_EQ(screen.CursorColumn(), 8);
  EXPECT_EQ(screen.bells(), 1u);
  EXPECT_EQ(screen.TextAttribute(), 6);
  screen.ScrollUp();
  EXPECT_EQ(screen.CursorColumn(), 8);
  EXPECT_EQ(screen.CursorRow(), 2);
  screen.WritePlain(PaddedBytes::WithRoomBehind(reinterpret_cast<const uint8_t*>("xyz"), 3));
  screen.MoveCursor(9, 2);
  screen.SetTextAttribute(0x30);
  screen.ClearToLineEnd();
  screen.StartLine(3);
  screen.Finish();
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.Text(1), "    acd");  // b written, then c over it: a c d
  EXPECT_EQ(rows.rows[0].attr[4], 1);
  EXPECT_EQ(rows.rows[0].attr[5], 4);
  EXPECT_EQ(rows.rows[0].attr[6], 6);
  EXPECT_EQ(rows.Text(2), "       x");
  EXPECT_EQ(rows.rows[1].attr[8], 0x30);
  EXPECT_EQ(rows.rows[1].ch[8], ' ');
  EXPECT_EQ(rows.rows[1].attr[79], 0x30);

  Rows cleared;
  TallScreen other(cleared, 7);
  other.StartLine(1);
  other.WritePlain(PaddedBytes::WithRoomBehind(reinterpret_cast<const uint8_t*>("gone"), 4));
  other.SetTextAttribute(0x12);
  other.ClearScreen();
  EXPECT_EQ(other.CursorColumn(), 1);
  EXPECT_EQ(other.CursorRow(), 1);
  other.Finish();
  ASSERT_EQ(cleared.rows.size(), 1u);
  EXPECT_EQ(cleared.Text(1), "");
  EXPECT_EQ(cleared.rows[0].attr[0], 0x12);
}

}  // namespace
}  // namespace mview

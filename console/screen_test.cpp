#include "console/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/same_screen.h"

namespace mview {
namespace {

struct ByteCase {
  uint8_t byte;
  int column, row;            // cursor before
  int want_column, want_row;  // cursor after
  bool draws;                 // the byte lands in the cell it stood on
  bool scrolls;
};

TEST(ScreenTest, EachByteMovesTheCursorAsThePcDoes) {
  const ByteCase kCases[] = {
      {7, 5, 3, 5, 3, false, false},     // bell: cursor stays
      {8, 5, 3, 4, 3, false, false},     // backspace
      {8, 1, 3, 1, 3, false, false},     // not past column 1
      {13, 40, 3, 1, 3, false, false},   // carriage return
      {10, 40, 3, 40, 4, false, false},  // line feed keeps the column
      {10, 40, 25, 40, 25, false, true}, {'A', 5, 3, 6, 3, true, false},
      {'A', 80, 3, 1, 4, true, false},   // wraps at once
      {'A', 80, 25, 1, 25, true, true},  // and scrolls at the last cell
      {0, 5, 3, 6, 3, true, false},      // 0, 9 and 26 are glyphs
      {9, 5, 3, 6, 3, true, false},      {26, 5, 3, 6, 3, true, false},
      {27, 5, 3, 6, 3, true, false},
  };
  for (const ByteCase& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "byte " << int(c.byte) << " at (" << c.column << "," << c.row << ")");
    Screen s;
    s.MoveCursor(1, 1);
    s.set_text_attribute(0x1E);
    s.Put('m');  // a marker on row 1, to see scrolling
    s.MoveCursor(c.column, c.row);
    s.Put(c.byte);
    EXPECT_EQ(s.cursor_column(), c.want_column);
    EXPECT_EQ(s.cursor_row(), c.want_row);
    int drawn_row = c.scrolls ? c.row - 1 : c.row;
    Cell cell = s.At(c.column, drawn_row);
    if (c.draws) {
      EXPECT_EQ(cell, (Cell{c.byte, 0x1E}));
    } else if (!(c.column == 1 && drawn_row == 1)) {
      EXPECT_EQ(cell, (Cell{' ', 7}));
    }
    EXPECT_EQ(s.At(1, 1).ch, c.scrolls ? ' ' : 'm');
    EXPECT_EQ(s.bells(), c.byte == 7 ? 1u : 0u);
  }
}

TEST(ScreenTest, ScrolledInRowTakesTheCurrentAttribute) {
  Screen s;
  s.MoveCursor(1, 25);
  s.Put('x');
  s.set_text_attribute(0x4F);
  s.Put(10);
  EXPECT_EQ(s.At(1, 24), (Cell{'x', 7}));
  for (int c = 1; c <= kColumns; ++c) EXPECT_EQ(s.At(c, 25), (Cell{' ', 0x4F}));
}

// A scroll asked for moves every row up, a pending run's too, and leaves
// the cursor where it stood: what an LF on the last row does, from any row.
TEST(ScreenTest, ScrollUpMovesTheRowsAndKeepsTheCursor) {
  Screen s;
  s.MoveCursor(1, 2);
  uint8_t run[200];
  for (int i = 0; i < 200; ++i) run[i] = static_cast<uint8_t>('a' + i % 26);
  s.WritePlain(run, sizeof run);  // rows 2 to 4, kept as a pending run
  s.MoveCursor(7, 10);
  s.set_text_attribute(0x1E);
  s.ScrollUp();
  EXPECT_EQ(s.At(1, 1), (Cell{'a', 7}));
  EXPECT_EQ(s.At(1, 2), (Cell{'c', 7}));  // the 81st byte
  for (int c = 1; c <= kColumns; ++c) EXPECT_EQ(s.At(c, 25), (Cell{' ', 0x1E}));
  EXPECT_EQ(s.cursor_column(), 7);
  EXPECT_EQ(s.cursor_row(), 10);
}

TEST(ScreenTest, ClearAndClearToLineEndUseTheCurrentAttribute) {
  Screen s;
  s.set_text_attribute(15);
  s.Clear();
  EXPECT_EQ(s.At(80, 25), (Cell{' ', 15}));
  EXPECT_EQ(s.cursor_column(), 1);
  for (int i = 0; i < 80; ++i) s.Put('z');
  s.MoveCursor(70, 1);
  s.set_text_attribute(0x20);
  s.ClearToLineEnd();
  EXPECT_EQ(s.At(69, 1), (Cell{'z', 15}));
  EXPECT_EQ(s.At(70, 1), (Cell{' ', 0x20}));
  EXPECT_EQ(s.At(80, 1), (Cell{' ', 0x20}));
  EXPECT_EQ(s.cursor_column(), 70);
}

TEST(ScreenTest, MoveCursorOffTheScreenIsIgnored) {
  const int kOff[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {255, 255}};
  for (const auto& p : kOff) {
    Screen s;
    s.MoveCursor(7, 8);
    s.MoveCursor(p[0], p[1]);
    EXPECT_EQ(s.cursor_column(), 7);
    EXPECT_EQ(s.cursor_row(), 8);
  }
}

// Runs written at once must land exactly as byte-by-byte drawing puts them,
// across wraps, scrolls and control bytes.
TEST(ScreenTest, WriteMatchesPutByteForByte) {
  std::mt19937 random(42);
  const uint8_t kAlphabet[] = {'a', 'b', 7, 8, 10, 13, 0, 255, 'c'};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> bytes(random() % 600);
    for (uint8_t& b : bytes) b = kAlphabet[random() % sizeof kAlphabet];
    Screen one, many;
    int column = 1 + static_cast<int>(random() % 80), row = 1 + static_cast<int>(random() % 25);
    one.MoveCursor(column, row);
    many.MoveCursor(column, row);
    for (uint8_t b : bytes) one.Put(b);
    many.Write(bytes.data(), bytes.size());
    ASSERT_EQ(one.cursor_column(), many.cursor_column());
    ASSERT_EQ(one.cursor_row(), many.cursor_row());
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(one.At(c, r), many.At(c, r));
  }
}

// WriteGlyphs draws 7, 8, 10 and 13 as cells, like any other byte: the
// screen is the one Put() leaves for the same bytes with each of those four
// drawn as another glyph in its place, wrapping and scrolling included.
TEST(ScreenTest, WriteGlyphsDrawsControlsAsCells) {
  std::mt19937 random(7);
  const uint8_t kAlphabet[] = {'a', 7, 8, 10, 13, 0, 255, 27, 127};
  constexpr uint8_t kStandIn = 0xFE;  // not in the alphabet
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<uint8_t> bytes(random() % 2200);
    for (uint8_t& b : bytes) b = kAlphabet[random() % sizeof kAlphabet];
    Screen glyphs, put;
    int column = 1 + static_cast<int>(random() % 80), row = 1 + static_cast<int>(random() % 25);
    glyphs.MoveCursor(column, row);
    put.MoveCursor(column, row);
    glyphs.WriteGlyphs(bytes.data(), bytes.size());
    for (uint8_t b : bytes) put.Put(Screen::IsControl(b) ? kStandIn : b);
    ASSERT_EQ(glyphs.bells(), 0u);
    ASSERT_EQ(glyphs.cursor_column(), put.cursor_column());
    ASSERT_EQ(glyphs.cursor_row(), put.cursor_row());
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const uint8_t ch = glyphs.At(c, r).ch;
        ASSERT_EQ(Screen::IsControl(ch) ? kStandIn : ch, put.At(c, r).ch) << c << "," << r;
      }
    }
  }
}

testing::AssertionResult SameScreen(const Screen& got, const Screen& want) {
  const std::string difference = ScreenDifference(got, want);
  if (difference.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << difference;
}

// The bulk writes (plain runs, spaces, a run that a cursor move to its end
// continues, runs longer than a screen and than the screen keeps between
// two looks) against the same bytes put one at a time, looked at after
// every step, while a run is still going as well as after.
TEST(ScreenTest, BulkWritesMatchPutByteForByte) {
  enum Op {
    kPlain,
    kCells,
    kSpaces,
    kMoveToEnd,
    kMoveNearEnd,
    kMoveElsewhere,
    kControl,
    kAttribute,
    kClearToEnd,
  };
  struct Mix {
    const char* name;
    int steps;
    size_t longest;       // the longest plain run or spaces
    std::vector<Op> ops;  // picked from at random
  };
  const Mix kMixes[] = {
      {"short runs and moves",
       400,
       90,
       {kPlain, kPlain, kCells, kSpaces, kMoveToEnd, kMoveNearEnd, kMoveElsewhere, kControl,
        kAttribute, kClearToEnd}},
      {"runs going on for pages",
       300,
       700,
       {kPlain, kPlain, kPlain, kCells, kSpaces, kMoveToEnd, kMoveNearEnd, kAttribute}},
      {"writes longer than the screen keeps",
       60,
       12000,
       {kPlain, kCells, kSpaces, kAttribute, kControl}},
      {"backspaces, then writes shorter than what they went back over",
       400,
       12,
       {kPlain, kCells, kCells, kSpaces, kControl, kControl, kMoveToEnd, kAttribute}},

  };
  std::mt19937 random(5);
  for (const Mix& mix : kMixes) {
    for (int trial = 0; trial < 20; ++trial) {
      Screen bulk, one;
      for (int step = 0; step < mix.steps; ++step) {
        Op op = mix.ops[random() % mix.ops.size()];
        switch (op) {
          case kPlain: {
            const size_t n = 1 + random() % mix.longest;
            std::vector<uint8_t> bytes(n + PaddedBytes::kRoom, '#');
            for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>('a' + random() % 26);
            // Both forms: from any bytes, and from bytes with room behind.
            if (random() % 2 == 0) {
              bulk.WritePlain(bytes.data(), n);
            } else {
              bulk.WritePlain(PaddedBytes::WithRoomBehind(bytes.data(), n));
            }
            for (size_t i = 0; i < n; ++i) one.Put(bytes[i]);
            break;
          }
          case kCells: {  // cells of their own attributes, bells and backspaces among them
            const size_t n = 1 + random() % mix.longest;
            std::vector<uint8_t> ch(n + PaddedBytes::kRoom), attrs(n + PaddedBytes::kRoom);
            // None, a few, one byte in two, runs of backspaces that go
            // back past a row's start, or backspaces and cells in turn
            // (now and then another byte between).
            const unsigned controls = random() % 5;
            for (size_t i = 0; i < n; ++i) {
              const bool control = controls == 1   ? random() % 6 == 0
                                   : controls == 2 ? random() % 2 == 0
                                   : controls == 3 ? random() % 40 < 30
                                   : controls == 4 ? i % 2 == 0 && random() % 40 != 0
                                                   : false;
              ch[i] = !control ? static_cast<uint8_t>('a' + random() % 26)
                      : controls >= 3 || random() % 2 == 0 ? 8
                                                           : 7;
              attrs[i] =
                  random() % 4 == 0 ? static_cast<uint8_t>(random()) : attrs[i > 0 ? i - 1 : 0];
            }
            bulk.WriteCells(PaddedBytes::WithRoomBehind(ch.data(), n),
                            PaddedBytes::WithRoomBehind(attrs.data(), n));
            for (size_t i = 0; i < n; ++i) {
              one.set_text_attribute(attrs[i]);
              one.Put(ch[i]);
            }
            break;
          }
          case kSpaces: {
            size_t n = 1 + random() % mix.longest;
            bulk.WriteSpaces(n);
            for (size_t i = 0; i < n; ++i) one.Put(' ');
            break;
          }
          case kMoveToEnd:
            bulk.MoveCursor(one.cursor_column(), one.cursor_row());
            one.MoveCursor(one.cursor_column(), one.cursor_row());
            break;
          case kMoveNearEnd: {  // a cell either side of where the run has reached
            int c = one.cursor_column() + (random() % 2 == 0 ? 1 : -1);
            bulk.MoveCursor(c, one.cursor_row());
            one.MoveCursor(c, one.cursor_row());
            break;
          }
          case kMoveElsewhere: {
            int c = 1 + static_cast<int>(random() % 80), r = 1 + static_cast<int>(random() % 25);
            if (random() % 3 == 0) {  // and a line from the row's start
              std::vector<uint8_t> bytes(79);
              for (uint8_t& b : bytes) b = static_cast<uint8_t>('a' + random() % 26);
              const size_t n = random() % 80;
              bulk.MoveCursor(1, r);
              bulk.WritePlain(bytes.data(), n);
              one.MoveCursor(1, r);
              for (size_t i = 0; i < n; ++i) one.Put(bytes[i]);
              break;
            }
            if (random() % 2 == 0) {  // and a cell written there
              const auto b = static_cast<uint8_t>('a' + random() % 26);
              bulk.MoveCursor(c, r);
              bulk.WritePlain(&b, 1);
              one.MoveCursor(c, r);
              one.Put(b);
              break;
            }
            bulk.MoveCursor(c, r);
            one.MoveCursor(c, r);
            break;
          }
          case kControl: {
            const uint8_t kControls[] = {7, 8, 10, 13};
            uint8_t b = kControls[random() % 4];
            bulk.Put(b);
            one.Put(b);
            break;
          }
          case kAttribute: {
            auto a = static_cast<uint8_t>(random() % 256);
            bulk.set_text_attribute(a);
            one.set_text_attribute(a);
            break;
          }
          case kClearToEnd:
            bulk.ClearToLineEnd();
            one.ClearToLineEnd();
            break;
        }
        ASSERT_TRUE(SameScreen(bulk, one)) << mix.name << ", trial " << trial << ", step " << step;
      }
      ASSERT_EQ(bulk.bells(), one.bells());
    }
  }
}

// Cells a backspace went back over stay on the screen until written over,
// also when the run they are held in has to make room for more: a long run
// is written up to a little short of what it can hold, backspaces go back
// over its last cells, and a shorter write follows, each of them in every
// form, against the same bytes put one at a time.
TEST(ScreenTest, CellsBackspacesPassStayWhileARunMakesRoom) {
  enum Form { kPut, kPlain, kCells, kSpaces };
  for (Form back : {kPut, kCells}) {
    for (Form then : {kPlain, kCells, kSpaces}) {
      for (size_t extra = 0; extra < 40; ++extra) {
        SCOPED_TRACE(testing::Message() << "back " << back << ", then " << then << ", extra " << extra);
        Screen bulk, one;
        std::mt19937 random(static_cast<unsigned>(extra));
        std::vector<uint8_t> row(kColumns + PaddedBytes::kRoom);
        for (int line = 0; line <= 102; ++line) {
          for (uint8_t& b : row) b = static_cast<uint8_t>('a' + random() % 26);
          const size_t n = line == 102 ? extra : kColumns;
          bulk.WritePlain(PaddedBytes::WithRoomBehind(row.data(), n));
          for (size_t i = 0; i < n; ++i) one.Put(row[i]);
        }
        std::vector<uint8_t> backspaces(5 + PaddedBytes::kRoom, 8), attrs(5 + PaddedBytes::kRoom, 7);
        if (back == kPut) {
          for (int i = 0; i < 5; ++i) bulk.Put(8);
        } else {
          bulk.WriteCells(PaddedBytes::WithRoomBehind(backspaces.data(), 5),
                          PaddedBytes::WithRoomBehind(attrs.data(), 5));
        }
        for (int i = 0; i < 5; ++i) one.Put(8);
        std::vector<uint8_t> two(2 + PaddedBytes::kRoom, 0);
        two[0] = 'X';
        two[1] = 'Y';
        if (then == kPlain) {
          bulk.WritePlain(PaddedBytes::WithRoomBehind(two.data(), 2));
        } else if (then == kCells) {
          bulk.WriteCells(PaddedBytes::WithRoomBehind(two.data(), 2),
                          PaddedBytes::WithRoomBehind(attrs.data(), 2));
        } else {
          bulk.WriteSpaces(2);
        }
        for (int i = 0; i < 2; ++i) one.Put(then == kSpaces ? ' ' : two[i]);
        ASSERT_TRUE(SameScreen(bulk, one));
      }
    }
  }
}

// A cell is on no row of the screen once the cursor has moved on
// kHidingCells places past it, wherever it stood, whatever moved the cursor
// on (drawn bytes, line feeds at 80 places each, backspaces at minus one but
// at column 1), and no sooner for a cell in column 1.
TEST(ScreenTest, TheCursorMovingOnKHidingCellsPlacesHidesACell) {
  std::mt19937 random(5);
  for (int mix = 0; mix < 3; ++mix) {
    for (int row = 1; row <= kRows; row += 6) {
      for (int column = 1; column <= kColumns; column += mix == 0 ? 1 : 7) {
        SCOPED_TRACE(testing::Message() << "mix " << mix << ", cell at (" << column << "," << row << ")");
        Screen s;
        s.MoveCursor(column, row);
        s.Put('X');
        int64_t moved = 0;  // places the cursor moved on past the cell
        bool seen_before_hidden = false;
        const auto hiding = static_cast<int64_t>(kHidingCells);
        while (moved < hiding) {
          const uint32_t pick = random() % 10;
          const int before = s.cursor_column();
          if (mix == 1 && pick == 0) {
            s.Put(8);
            if (before > 1) --moved;
          } else if (mix == 2 && pick == 0 && moved + 80 <= hiding) {
            s.Put(10);
            moved += 80;
          } else if (mix != 0 && pick == 1) {
            s.Put(7);
          } else {
            s.Put('.');
            ++moved;
          }
          if (moved == hiding - 1) {
            for (int r = 1; r <= kRows; ++r)
              for (int c = 1; c <= kColumns; ++c) seen_before_hidden |= s.At(c, r).ch == 'X';
          }
        }
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kColumns; ++c) ASSERT_NE(s.At(c, r).ch, 'X') << c << "," << r;
        if (mix == 0 && column == 1) {
          EXPECT_TRUE(seen_before_hidden);
        }
      }
    }
  }
}

}  // namespace
}  // namespace mview

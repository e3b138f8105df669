#include "viewer/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "common/cpu.h"
#include "console/screen.h"
#include "files/text_file.h"
#include "tests/support/headless.h"
#include "tests/support/same_screen.h"
#include "tests/support/temp_dir.h"
#include "viewer/display_test_support.h"
#include "viewer/markup.h"
#include "viewer/whole_file.h"

namespace mview {
namespace {

struct Expect {
  int column, row;
  char ch;
  uint8_t attr;
};

struct Case {
  const char* name;
  std::string content;
  std::vector<Expect> cells;
  int cursor_column, cursor_row;
  bool colour = true;
};

std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

TEST(DisplayTest, BytesLandInTheirCells) {
  const std::string k300 = std::string(300, 'x') + "\r\nNext";
  const Case kCases[] = {
      {"empty file", "", {{1, 1, ' ', 15}, {80, 25, ' ', 15}}, 1, 1},
      {"26 first",
       "\x1a"
       "abc",
       {{1, 1, ' ', 15}},
       1,
       1},
      {"empty line", "A\r\n\r\nB", {{1, 1, 'A', 7}, {1, 2, ' ', 15}, {1, 3, 'B', 7}}, 2, 3},
      {"centred title",
       "1\r\n2\r\n\x02Title",
       {{36, 3, ' ', 15}, {37, 3, 'T', 7}, {41, 3, 'e', 7}, {42, 3, ' ', 15}},
       42,
       3},
      {"codes",
       "A\x03"
       "4B\x03xC",
       {{1, 1, 'A', 7}, {2, 1, 'B', 31}, {3, 1, 'C', 7}},
       4,
       1},
      {"codes mono",
       "A\x03"
       "4B\x03xC",
       {{1, 1, 'A', 1}, {2, 1, 'B', 16}, {3, 1, 'C', 1}},
       4,
       1,
       false},
      {"centred with codes",
       "\x02\x03"
       "6OK",
       {{39, 1, 'O', 140}, {40, 1, 'K', 140}},
       41,
       1},
      {"centred marker alone", "\x02", {{40, 1, ' ', 15}}, 1, 1},
      {"two escapes",
       "A\x03\x03"
       "B",
       {{1, 1, 'A', 7}, {2, 1, 'B', 7}},
       3,
       1},
      {"escape last", "AB\x03\r\nC", {{1, 1, 'A', 7}, {2, 1, 'B', 7}, {1, 2, 'C', 7}}, 2, 2},
      {"centred escape last",
       "\x02"
       "AB\x03",
       {{39, 1, 'A', 7}, {40, 1, 'B', 7}},
       41,
       1},
      {"index resets each line",
       "\x03"
       "9A\r\nB",
       {{1, 1, 'A', 15}, {1, 2, 'B', 7}},
       2,
       2},
      {"byte 2 later is a glyph", "A\x02", {{2, 1, '\x02', 7}}, 3, 1},
      // The cursor goes where the last bell on the screen asks, not past it.
      {"bells past the last column", std::string(78, 'x') + "\x07\x07\x07",
       {{78, 1, 'x', 7}, {79, 1, ' ', 15}}, 80, 1},
      // A character for column 82 lands where the last bell on the screen
      // left the cursor.
      {"bells across the last column, then a character",
       std::string(78, 'x') + "\x07\x07\x07" + "Z",
       {{78, 1, 'x', 7}, {79, 1, ' ', 15}, {80, 1, 'Z', 7}}, 1, 2},
      // A character for column 81 lands where a backspace left the cursor.
      {"backspace before the column past the last", std::string(79, 'a') + "\bZ",
       {{79, 1, 'Z', 7}, {80, 1, ' ', 15}}, 80, 1},
      // 255 shown on rows 1-4; the next line is placed on row 2 over them.
      {"300 characters",
       k300,
       {{80, 1, 'x', 7},
        {1, 2, 'N', 7},
        {5, 2, 'x', 7},
        {80, 3, 'x', 7},
        {15, 4, 'x', 7},
        {16, 4, ' ', 15}},
       5,
       2},
      {"26 mid line 4",
       "1\r\n2\r\n3\r\nab\x1a"
       "cd",
       {{1, 4, 'a', 7}, {2, 4, 'b', 7}, {3, 4, ' ', 15}},
       3,
       4},
      {"control bytes positioned",
       S("a\x07"
         "b\x08"
         "c\x09"
         "d",
         7),
       {{1, 1, 'a', 7},
        {2, 1, ' ', 15},
        {3, 1, 'b', 7},
        {4, 1, ' ', 15},
        {5, 1, 'c', 7},
        {6, 1, '\x09', 7},
        {7, 1, 'd', 7}},
       8,
       1},
      {"NUL and ESC are glyphs", S("\x00\x1b", 2), {{1, 1, '\0', 7}, {2, 1, '\x1b', 7}}, 3, 1},
  };
  // Both forms of the display, the plain one being the other's reference.
  for (Draw draw : {ViewFile, ViewFilePlainly}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << (draw == ViewFile ? "" : ", plainly"));
      Screen s = Show(c.content, c.colour, draw);
      for (const Expect& e : c.cells) {
        EXPECT_EQ(s.At(e.column, e.row), (Cell{static_cast<uint8_t>(e.ch), e.attr}))
            << "at (" << e.column << "," << e.row << ")";
      }
      EXPECT_EQ(s.cursor_column(), c.cursor_column);
      EXPECT_EQ(s.cursor_row(), c.cursor_row);
    }
  }
}

std::string Lines(int count, int width, const std::string& end) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%0*d", width, i % 1000000);
    out += std::string(prefix).substr(0, width) + end;
  }
  return out;
}

TEST(DisplayTest, ThirtyLinesRunOnAlongTheLastRow) {
  Screen s = Show(Lines(30, 6, "\r\n"));
  EXPECT_EQ(RowText(s, 1).substr(0, 6), "000001");
  EXPECT_EQ(RowText(s, 24).substr(0, 6), "000024");
  EXPECT_EQ(RowText(s, 25).substr(0, 36), "000025000026000027000028000029000030");
  EXPECT_EQ(s.cursor_column(), 37);
  EXPECT_EQ(s.cursor_row(), 25);
}

TEST(DisplayTest, LfOnlyFilesEndTheirLinesToo) {
  Screen s = Show("one\ntwo\n\nfour\n");
  EXPECT_EQ(RowText(s, 1).substr(0, 4), "one ");
  EXPECT_EQ(RowText(s, 2).substr(0, 4), "two ");
  EXPECT_EQ(RowText(s, 3).substr(0, 4), "    ");
  EXPECT_EQ(RowText(s, 4).substr(0, 4), "four");
}

TEST(DisplayTest, Line257IsDrawnOnRowOneAgain) {
  // Lines of one character: 1-25 on their rows, 26-256 run on at the
  // cursor (231 characters on row 25 and the rows they scroll up), then 257
  // and 258 are positioned on rows 1 and 2.
  std::string content;
  for (int i = 1; i <= 258; ++i)
    content += std::string(1, static_cast<char>('A' + (i % 26))) + "\r\n";
  Screen s = Show(content);
  EXPECT_EQ(s.At(1, 1).ch, 'A' + (257 % 26));
  EXPECT_EQ(s.At(1, 2).ch, 'A' + (258 % 26));
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_column(), 2);
  // The run-on lines: 232 characters from column 1 of row 25 on (line 25's
  // own and 26-256) scrolled the screen up twice.
  EXPECT_EQ(s.At(72, 25).ch, 'A' + (256 % 26));
  EXPECT_EQ(s.At(73, 25).ch, ' ');
}

TEST(DisplayTest, CentredLineOf80StartsWhereTheCursorStands) {
  Screen s = Show("abc\r\n\x02" + std::string(80, 'W'));
  EXPECT_EQ(RowText(s, 1).substr(0, 5), "abcW ");
  EXPECT_EQ(RowText(s, 2), std::string(79, 'W') + " ");
}

TEST(DisplayTest, LongCentredLinesWrapTheirColumnThroughZero) {
  // Count 100: column (80 - 100) / 2 = -10, stored as 246. Characters for
  // columns 246-255 and 0 are drawn at the cursor; column 1 on is placed.
  std::string line = "\x02" + std::string(11, 'a') + std::string(89, 'b');
  Screen s = Show("xy\r\n" + line);
  EXPECT_EQ(RowText(s, 1).substr(0, 14), "xyaaaaaaaaaaa ");
  EXPECT_EQ(RowText(s, 2), std::string(80, 'b'));
  EXPECT_EQ(RowText(s, 3).substr(0, 10), std::string(9, 'b') + " ");
}

// Random files of a few shapes, each drawn by the display and plainly.
// Besides control bytes everywhere, the shapes give long stretches of lines
// running on with few or no bells and backspaces (which the display need not
// draw in full), lines around 255 bytes, more lines than are read at once,
// and files larger than the read buffer.
TEST(DisplayTest, RunsLandExactlyWhereCharacterByCharacterDrawingPutsThem) {
  struct Shape {
    const char* name;
    int trials, min_lines, max_lines;
    int short_length, long_length;  // one line in eight is up to long_length
    int escape_one_in;              // colour escapes: 1 byte in this many
    int control_one_in;             // bells, backspaces and such: 1 byte in this many
    std::string controls = S("\x02\x07\x08\n\r\x00\x1a", 7);  // which ones
  };
  const Shape kShapes[] = {
      {"controls everywhere", 300, 1, 300, 90, 300, 5, 2},
      {"long stretches, rare controls", 40, 200, 1600, 120, 300, 6, 3000},
      {"long stretches, no controls", 30, 250, 1200, 100, 270, 6, 0},
      {"long stretches, sparse escapes", 40, 200, 1600, 120, 270, 40, 0},
      {"sparse escapes, rare controls", 40, 200, 1600, 120, 270, 40, 20000},
      {"sparse escapes, lines cut at 255", 20, 300, 1200, 120, 600, 40, 0},
      {"many short lines", 10, 1000, 4000, 8, 40, 6, 5000},
      // Each rare byte alone among text, so that no other hides its faults.
      {"bells without backspaces", 40, 30, 900, 90, 300, 7, 9, "\x07"},
      {"backspaces without bells", 40, 30, 900, 90, 300, 7, 9, "\x08"},
      {"centre marks among text", 20, 30, 900, 90, 300, 7, 9, "\x02"},
  };
  std::mt19937 random(7);
  const std::vector<Draw> forms = FastForms();
  const char kText[] = {'a', 'b', 'c', ' ', '5', '9', 'x', 'y', 'z', '1', '3', '7'};
  for (const Shape& shape : kShapes) {
    for (int trial = 0; trial < shape.trials; ++trial) {
      std::string content;
      int lines =
          shape.min_lines +
          static_cast<int>(random() % static_cast<unsigned>(shape.max_lines - shape.min_lines + 1));
      for (int l = 0; l < lines; ++l) {
        if (random() % 4 == 0) content += '\x02';
        int limit = random() % 8 == 0 ? shape.long_length : shape.short_length;
        int length = static_cast<int>(random() % static_cast<unsigned>(limit));
        for (int i = 0; i < length; ++i) {
          char b = kText[random() % sizeof kText];
          if (random() % shape.escape_one_in == 0) b = 3;
          if (shape.control_one_in > 0 && random() % shape.control_one_in == 0) {
            b = shape.controls[random() % shape.controls.size()];
            if (b == 26 && random() % 50 != 0) b = 'q';
          }
          content += b;
        }
        content += random() % 3 == 0 ? "\n" : "\r\n";
      }
      bool colour = random() % 2 == 0;
      const Draw fast = forms[static_cast<size_t>(trial) % forms.size()];
      ASSERT_TRUE(SameScreen(Show(content, colour, fast), Show(content, colour, ViewFilePlainly)))
          << shape.name << ", trial " << trial;
    }
  }
}

// The shapes on which the display's cost is per line rather than per byte
// (the benchmarks' worst cases), each at lengths around the read buffer and
// the 256-line cycle: where a fast path can go wrong.
TEST(DisplayTest, WorstCaseShapesAreDrawnAsPlainlyDrawn) {
  std::string one_bell_in_200;
  for (int i = 0; i < 200; ++i) {
    one_bell_in_200 += std::string(70, 'x') + (i == 100 ? "\x07" : "") + "\r\n";
  }
  const struct {
    const char* name;
    std::string pattern;
  } kShapes[] = {
      {"bell in every line", std::string(70, 'x') + "\x07\r\n"},
      {"backspace in every line", std::string(70, 'x') + "\x08\r\n"},
      {"one bell in 200 lines", one_bell_in_200},
      {"escape pair every 2 bytes", "\x03" "1\x03" "2\x03" "3\x03" "4\r\n"},
      {"only CR", "\r"},
      {"only LF", "\n"},
      {"lines of 1 character", "x\r\n"},
      {"bell and x alternating", "\x07x"},
      {"centred lines of 80", "\x02" + std::string(80, 'c') + "\r\n"},
      {"centred lines of 1", "\x02x\n"},
      // Files read in words of 64 bytes: an escape first in a line last in
      // a word of empty lines, an escape whose code character starts the
      // next word, and an escape for a code character across two words.
      {"escape first in a line at a word's end",
       std::string(62, '\n') + "\x03" "1" + std::string(63, 'a') + "\n"},
      {"escape and code in two words", std::string(63, 'b') + "\x03" "2" + std::string(60, 'c') + "\r\n"},
      {"escapes doubled across two words",
       std::string(63, 'd') + "\x03\x03" "3e" + std::string(58, 'f') + "\r\n"},
      {"backspace and x alternating", [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\bx";
         return s + "\r\n";
       }()},
      {"lines of one backspace", "\b\r\n"},
      // Words of backspace-character pairs that end in a backspace whose
      // character, if any, is in the next word.
      {"backspace pairs across words",
       [] {
         std::string s;
         for (char c : {'a', 'b'}) {
           s += '\n';
           for (int i = 0; i < 31; ++i) s += std::string("\b") + c;
           s += '\b';
         }
         return s;
       }()},
      {"a colour for every character", "\x03" "1a\x03" "2b\x03" "3c\x03" "4d\r\n"},
      {"x and an escape last", "x\x03\r\n"},
      {"backspace in every hundredth line",
       [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += std::string(60, 'g') + (i == 0 ? "\b" : "") + "\n";
         return s;
       }()},
  };
  const std::vector<Draw> forms = FastForms();
  size_t turn = 0;
  for (const auto& shape : kShapes) {
    for (size_t size : {size_t{255}, size_t{4096}, size_t{65535}, size_t{65537}, size_t{200000}}) {
      std::string content;
      while (content.size() < size) content += shape.pattern;
      content.resize(size);
      const Draw fast = forms[turn++ % forms.size()];
      ASSERT_TRUE(SameScreen(Show(content, true, fast), Show(content, true, ViewFilePlainly)))
          << shape.name << ", " << size << " bytes";
    }
  }
}

// Every shape the benchmarks time (bench/bench_data.h), each processor form
// in turn, at sizes within a read, across two and over several.
TEST(DisplayTest, EveryBenchmarkShapeIsDrawnAsPlainlyDrawn) {
  const std::vector<Draw> forms = FastForms();
  size_t turn = 0;
  for (size_t k = 0; k < kShapeCount; ++k) {
    const Shape& shape = Shapes()[k];
    for (size_t size : {size_t{3000}, size_t{70000}, size_t{600000}}) {
      std::string content;
      while (content.size() < size) content += shape.pattern;
      content.resize(size);
      const Draw fast = forms[turn++ % forms.size()];
      ASSERT_TRUE(SameScreen(Show(content, true, fast), Show(content, true, ViewFilePlainly)))
          << shape.name << ", " << size << " bytes";
    }
  }
}

// Bells among characters of many colours with no backspace anywhere: the
// attribute left is that of whatever came last, a bell or a character.
// The drawing kept back until what comes after shows whether it is hidden:
// drawn before the file reads again, when there is more of it than the
// queue holds (after what was dropped is given up), and at the end.
TEST(DisplayTest, DrawingKeptBackIsDrawnWhereItStillShows) {
  auto long_lines = [](std::string& content, int cycles) {
    for (int i = 0; i < 256 * cycles; ++i) {
      content += "\x03" + std::to_string(i % 10) + std::string(60 + i % 19, 'a' + i % 26) + "\r\n";
    }
  };
  // Cycles of 256 lines whose rows of the screen hold lines shorter each
  // time, so that some of every cycle's show at the end, and whose lines
  // running on are empty but one, so that the cursor hardly moves: nothing
  // is hidden, and the queue fills.
  auto still = [](std::string& content, int cycles) {
    for (int k = 0; k < cycles; ++k) {
      for (int r = 0; r < 25; ++r) {
        content += std::string(75 - k - r % 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[k % 36]);
        content += "\r\n";
      }
      for (int i = 0; i < 231; ++i) content += i == k % 231 ? "\x03" "4*\r\n" : "\r\n";
    }
  };
  struct Shape {
    const char* name;
    std::string content;
  } shapes[4];
  // Lines up to a read's end, and after it a read's worth of lines that
  // show nothing.
  shapes[0].name = "a read's end among lines still shown";
  long_lines(shapes[0].content, 16);
  shapes[0].content.resize(TextFile::kBufferSize - 30);
  for (size_t i = 0; i < TextFile::kBufferSize / 4 + 100; ++i) shapes[0].content += "\r\n\x03" "1";
  shapes[0].content += "\r\nend";
  // The queue full a little before the end, with lines dropped before it.
  shapes[1].name = "lines hidden, then more than the queue holds";
  long_lines(shapes[1].content, 2);
  still(shapes[1].content, 40);
  shapes[2].name = "more than the queue holds, to the end";
  still(shapes[2].content, 60);
  // Nothing on the rows of the screen, and a character in each cycle's
  // lines running on: more pieces of them than the queue holds.
  shapes[3].name = "more lines running on than the queue holds";
  for (int k = 0; k < 100; ++k) {
    shapes[3].content += std::string(25, '\n');
    shapes[3].content += std::string(1, static_cast<char>('a' + k % 26)) + std::string(231, '\n');
  }
  for (const Shape& shape : shapes) {
    for (Draw draw : FastForms()) {
      ASSERT_TRUE(SameScreen(Show(shape.content, true, draw),
                             Show(shape.content, true, ViewFilePlainly)))
          << shape.name;
    }
  }
  // Where a line on the last row leaves the cursor, taken from its
  // characters, is all that is left of it once the lines running on after
  // it hide it, and the last of them are drawn from there.
  const std::string kLastRow[] = {"\b", "x\b\b", "\a", std::string(78, 'x') + "\b\by",
                                  std::string(79, 'x') + "\a\b\bz",
                                  "\x02" + std::string(80, 'c'), "\x02" "\b" + std::string(79, 'c'),
                                  std::string(200, 'w') + "\b"};
  for (const std::string& last_row : kLastRow) {
    std::string content;
    for (int i = 0; i < 256 + 24; ++i) content += "line " + std::to_string(i) + "\r\n";
    content += last_row + "\r\n";
    for (int i = 0; i < 100; ++i) content += std::string(70, 'a' + i % 26) + "\r\n";
    content += "\x03" "5end";
    for (Draw draw : FastForms()) {
      ASSERT_TRUE(SameScreen(Show(content, true, draw), Show(content, true, ViewFilePlainly)))
          << "last row " << testing::PrintToString(last_row);
    }
  }
  // Lines running on leave the cursor in the screen's last cell; on the
  // next rows of the screen the last is centred from column 0, so its first
  // character lands where the line above left the cursor, not in that cell
  // (which would scroll), and lines running on 24 rows follow.
  {
    std::string content;
    for (int i = 0; i < 25; ++i) content += "line " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 230; ++i) content += std::string(80, 'a' + i % 26) + "\r\n";
    content += std::string(72, 'x') + "\r\n";  // to column 80 of the last row
    for (int i = 0; i < 24; ++i) content += "b\r\n";
    content += "\x02" + std::string(79, 'c') + "\r\n";
    for (int i = 0; i < 24; ++i) content += std::string(80, 'd') + "\r\n";
    for (Draw draw : FastForms()) {
      ASSERT_TRUE(SameScreen(Show(content, true, draw), Show(content, true, ViewFilePlainly)))
          << "a centred line from column 0 after the screen's last cell";
    }
  }
}

TEST(DisplayTest, BellsWithoutBackspacesLeaveTheLastThingsAttribute) {
  const std::string kPatterns[] = {
      "ab\x07\x03" "1cd\x03" "2e\r\n",
      "ab\x03" "3cd\x07\r\n",
      "\x07\x03" "4xyz\x03" "5w\x07q\n",
      std::string(61, 'k') + "\x07\x03" "6m\r\n",
  };
  for (const std::string& pattern : kPatterns) {
    for (size_t size : {size_t{4096}, size_t{4100}, size_t{20000}, size_t{70001}}) {
      std::string content;
      while (content.size() < size) content += pattern;
      for (size_t cut = size; cut < size + pattern.size(); cut += 3) {
        const std::string file = content.substr(0, cut);
        ASSERT_TRUE(SameScreen(Show(file), Show(file, true, ViewFilePlainly)))
            << pattern.size() << "-byte pattern, " << cut << " bytes";
      }
    }
  }
}

// Lines running on with many bells among backspaces, characters and
// colour changes, a bell often the last byte of a word in a colour of its
// own: the bells the run-on writer leaves out change no cell, no cursor, no
// count of bells and no attribute left, whichever word the writer's buffer
// fills at.
TEST(DisplayTest, BellsLeftOutOfTheRunOnLeaveWhatTheyWouldHave) {
  std::mt19937 random(41);
  for (int trial = 0; trial < 24; ++trial) {
    std::string content;
    const unsigned lines = 40 + random() % 600;
    const unsigned bells_in_8 = 1 + trial % 7;
    for (unsigned line = 0; line < lines; ++line) {
      const unsigned length = random() % (trial % 2 == 0 ? 90 : 260);
      for (unsigned i = 0; i < length; ++i) {
        const unsigned pick = random() % 8;
        if (pick < bells_in_8) {
          content += '\x07';
        } else if (pick % 3 == 0) {
          content += '\b';
        } else if (pick % 3 == 1) {
          content += '\x03';
          content += static_cast<char>('0' + random() % 10);
        } else {
          content += static_cast<char>('a' + random() % 26);
        }
      }
      content += random() % 2 == 0 ? "\r\n" : "\n";
    }
    for (Draw draw : FastForms()) {
      ASSERT_TRUE(SameScreen(Show(content, true, draw), Show(content, true, ViewFilePlainly)))
          << "trial " << trial;
    }
  }
}

// The display onto a tall screen, whose rows never come round, against the
// whole file's plain drawing: the same rows, cursor and bells, on random
// files of every kind of byte and on the worst shapes above.
TEST(DisplayTest, OnATallScreenLinesLandWhereThePlainDrawingPutsThem) {
  struct Rows : RowSink {
    std::vector<RowCells> rows;
    void TakeRow(const RowCells& row) override { rows.push_back(row); }
  };
  using WholeDraw = void (*)(TallScreen&, std::string_view, ColourTable);
  auto draw = [](const std::string& content, WholeDraw how, int64_t limit) {
    ScopedTempDir dir;
    dir.Write("f", content);
    Rows rows;
    TallScreen screen(rows, 15, limit);
    how(screen, "f", ChosenTable(DefaultSettings()));
    std::string out = std::to_string(screen.cursor_column()) + "," +
                      std::to_string(screen.cursor_row()) + "," + std::to_string(screen.bells()) + ":";
    screen.Finish();
    for (const RowCells& r : rows.rows) {
      out.append(reinterpret_cast<const char*>(r.ch), kColumns);
      out.append(reinterpret_cast<const char*>(r.attr), kColumns);
    }
    return out;
  };
  std::mt19937 random(20);
  const char kBytes[] = {'a', 'b', ' ', '1', '7', 2, 3, 3, 7, 8, '\r', '\n', 0, 26};
  for (int trial = 0; trial < 100; ++trial) {
    std::string content;
    const int lines = 1 + static_cast<int>(random() % 400);
    for (int l = 0; l < lines; ++l) {
      if (random() % 4 == 0) content += '\x02';
      const int length = static_cast<int>(random() % (random() % 8 == 0 ? 300 : 90));
      for (int i = 0; i < length; ++i) {
        char b = random() % 3 == 0 ? kBytes[random() % sizeof kBytes] : static_cast<char>('c' + random() % 20);
        if (b == 26 && random() % 30 != 0) b = 'q';
        content += b;
      }
      content += random() % 3 == 0 ? "\n" : "\r\n";
    }
    const int64_t limit = trial % 5 == 0 ? 1 + static_cast<int64_t>(random() % 100) : TallScreen::kNoLimit;
    ASSERT_EQ(draw(content, ViewWholeFile, limit), draw(content, DrawWholeFile, limit))
        << "trial " << trial;
  }
}

TEST(DisplayTest, MissingFileStopsWithErrorTwoBeforeDrawing) {
  ScopedTempDir dir;
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.WriteText("kept");
  try {
    ViewFile(console, "missing", ChosenTable(DefaultSettings()));
    FAIL() << "no failure stop";
  } catch (const FailureStop& stop) {
    EXPECT_EQ(stop.number, 2);
    EXPECT_EQ(stop.where.routine, where::kViewOpen.routine);
    EXPECT_EQ(stop.where.step, where::kViewOpen.step);
  }
  EXPECT_EQ(RowText(screen, 1).substr(0, 4), "kept");
}

TEST(DisplayTest, HostileContentIsDrawnAsPlainlyDrawn) {
  const std::string kFiles[] = {
      std::string(100000, '\x03'),
      std::string(1000000, '\n'),
      std::string(300000, 'z'),  // one long line without an end
      std::string(5000, '\x02'),
  };
  for (const std::string& content : kFiles) {
    SCOPED_TRACE(content.size());
    EXPECT_TRUE(SameScreen(Show(content), Show(content, true, ViewFilePlainly)));
  }
}

}  // namespace
}  // namespace mview

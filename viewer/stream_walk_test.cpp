/*
 * Checks the stream walk against tables of byte strings, on the 80 x 25 console and on a tall
 * picture that hands its rows to a sink. One table pairs bytes with the text, cells and cursor
 * they must leave; it is drawn whole, then again cut into small pieces, and it also seeds the
 * larger shapes on which Feed() must match FeedPlainly(). A test sets up a blank target, puts a
 * walk on it, feeds it and, as a rule, calls Finish() before comparing, since an ESC still waiting
 * at the end becomes a glyph only there. On pictures the height is worked out by DrawnHeight()
 * after the drawing and then given to the tall screen's own Finish().
 */
#include "viewer/stream_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "console/tall_screen.h"
#include "tests/support/scripted_terminal.h"

namespace mview {
namespace {

// A console over a blank screen (attribute 7), taken over as the viewer's
// is before a file is drawn.
struct OnScreen {
  Screen screen;
  ScriptedTerminal terminal;
  // Must stay below the other two: members are constructed in the order they are declared, and the
  // console is built from both.
  Console console{screen, terminal};
  OnScreen() { console.ClearScreen(); }
};

// Bytes with room behind them, as a reader hands them over.
struct Padded {
  std::vector<uint8_t> bytes;
  explicit Padded(const std::string& s) : bytes(s.begin(), s.end()) {
    // The added bytes are zeros behind the data. They are room only, so run() subtracts them
    // again: "AB" is stored as 2 + kRoom bytes and handed over with a length of 2.
    bytes.resize(s.size() + PaddedBytes::kRoom);
  }
  PaddedBytes run() const { return PaddedBytes::WithRoomBehind(bytes.data(), bytes.size() - PaddedBytes::kRoom); }
};

template <DrawTarget Target>
bool Feed(StreamWalk<Target>& walk, const std::string& bytes) {
  // The temporary Padded lives until the end of this statement, so the bytes stay valid for the
  // whole call, but not after it. The result is false once a byte 26 has ended the file.
  return walk.Feed(Padded(bytes).run());
}

// A row's characters without the spaces at its end.
std::string RowText(const RowCells& row) {
  // The length is given because a row is a bare array of kColumns characters with no terminator.
  std::string text(reinterpret_cast<const char*>(row.ch), kColumns);
  // On a blank row nothing is found, and npos + 1 wraps round to 0, which gives the empty string.
  // With "AB" and 78 spaces the last hit is index 1, so 2 characters are kept.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The bytes drawn all at once.
template <DrawTarget Target>
void Draw(StreamWalk<Target>& walk, const std::string& bytes) {
  // The result can be dropped: after a byte 26 the walk has already ended, and Finish() then draws
  // nothing.
  Feed(walk, bytes);
  walk.Finish();
}

// Columns and rows count from 1, as on the screen. The attribute is an int so that -1 lies outside
// the values a cell can hold.
struct Expected {
  int column, row;
  uint8_t ch;
  int attr;  // -1: any
};

// Rows are compared from row 1 on with their trailing spaces cut, so "" demands a row that looks
// blank, while an empty list checks no text at all. Spaces that matter for their colour are listed
// as cells.
struct Case {
  const char* what;
  StreamFormat format;
  std::string bytes;
  std::vector<std::string> rows;  // the first rows' text
  std::vector<Expected> cells;
  // The column alone decides: where it is 0, the row is not looked at either.
  int cursor_column = 0, cursor_row = 0;  // 0: not checked
};

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

constexpr StreamFormat kP = StreamFormat::kPlain;
constexpr StreamFormat kA = StreamFormat::kAnsi;

const std::vector<Case>& Cases() {
  // Built once and shared by the tests. Literals such as "\x1a" "CD" are split because a hex
  // escape takes in every hex digit after it. Limits are tested from both sides: a 1 as the 16th
  // parameter makes A bright (0x0F), as the 18th it is dropped and B stays 7; "0000003" keeps five
  // digits, all 0, so the row is 1 and not 3.
  static const std::vector<Case> cases = {
      // plain: the console stream
      {"CR to column 1", kP, "AB\rC", {"CB"}, {}, 2, 1},
      {"LF alone to the next row's start", kP, "AB\nC", {"AB", "C"}, {}, 2, 2},
      {"CR LF", kP, "AB\r\nC", {"AB", "C"}, {}},
      {"tab to column 9", kP, "\tX", {"        X"}, {{9, 1, 'X', 7}}},
      {"tab from column 8", kP, "1234567\tX", {"1234567 X"}, {}},
      {"tab from column 9", kP, "12345678\tX", {"12345678        X"}, {}},
      {"tab at the row's end wraps", kP, std::string(76, 'a') + "\tX",
       {std::string(76, 'a'), "X"}, {{77, 1, ' ', 7}, {80, 1, ' ', 7}}, 2, 2},
      {"backspace", kP, "AB\bC", {"AC"}, {}},
      {"backspace not past column 1", kP, "\b\bA", {"A"}, {}},
      {"bell draws nothing", kP, "\aA", {"A"}, {}, 2, 1},
      {"bytes 2 and 3 are glyphs", kP, "\x02\x03's", {"\x02\x03's"}, {}},
      {"byte 26 ends the file", kP, "AB\x1a" "CD", {"AB"}, {}, 3, 1},
      {"ESC is a glyph", kP, "\x1b[1mA", {"\x1b[1mA"}, {{5, 1, 'A', 7}}},
      {"80 characters and CR LF leave an empty row", kP, std::string(80, 'x') + "\r\nX",
       {std::string(80, 'x'), "", "X"}, {}},
      {"no 255-character cut", kP, std::string(300, 'y') + "Z",
       {std::string(80, 'y'), std::string(80, 'y'), std::string(80, 'y'), std::string(60, 'y') + "Z"}, {}},
      {"the last 25 rows of the stream", kP, Lines(30), {"line 7", "line 8"}, {}, 1, 25},
      // ansi: cursor placing
      {"CUP", kA, "\x1b[3;5HX", {"", "", "    X"}, {{5, 3, 'X', 7}}},
      {"HVP and defaults", kA, "ab\x1b[fX\x1b[;3HY", {"XbY"}, {}},
      {"CUP 0 is 1", kA, "\x1b[0;0HX", {"X"}, {}},
      {"CUP clamped, column 80 of row 25 scrolls", kA, "\x1b[99;99HX", {}, {{80, 24, 'X', 7}}, 1, 25},
      {"CUU", kA, "\x1b[5;5H\x1b[2AX", {}, {{5, 3, 'X', 7}}},
      {"CUU default and 0 are 1", kA, "\x1b[5;5H\x1b[A\x1b[0AX", {}, {{5, 3, 'X', 7}}},
      {"CUU clamped", kA, "\x1b[5;5H\x1b[99AX", {}, {{5, 1, 'X', 7}}},
      {"CUD clamped at row 25", kA, "\x1b[99BX", {}, {{1, 25, 'X', 7}}},
      {"CUF clamped", kA, "\x1b[99CX", {}, {{80, 1, 'X', 7}}, 1, 2},
      {"CUB", kA, "abcd\x1b[3DX\x1b[9DY", {"YXcd"}, {}},
      {"save and restore", kA, "\x1b[3;3H\x1b[s\x1b[10;10H\x1b[uX", {}, {{3, 3, 'X', 7}}},
      // erasing, in the current attribute
      {"2J clears and homes", kA, "AB\x1b[44m\x1b[2JX", {"X"},
       {{1, 1, 'X', 0x17}, {80, 25, ' ', 0x17}, {2, 1, ' ', 0x17}}},
      {"0J from the cursor to the end", kA, "AB\r\nCD\x1b[1;2H\x1b[41m\x1b[J", {"A", ""},
       {{2, 1, ' ', 0x47}, {1, 2, ' ', 0x47}, {1, 1, 'A', 7}}},
      {"1J from the start to the cursor", kA, "ABC\r\nDEF\x1b[2;2H\x1b[1J", {"", "  F"},
       {{2, 2, ' ', 7}}},
      {"K", kA, "ABCDE\x1b[3D\x1b[K", {"AB"}, {}, 3, 1},
      {"1K", kA, "ABCDE\x1b[3D\x1b[1K", {"   DE"}, {}},
      {"2K", kA, "ABCDE\x1b[3D\x1b[2K", {""}, {}, 3, 1},
      // colours
      {"bright red", kA, "\x1b[1;31mA", {}, {{1, 1, 'A', 0x0C}}},
      {"0 resets to 7", kA, "\x1b[1;31m\x1b[0mA", {}, {{1, 1, 'A', 7}}},
      {"an empty SGR resets", kA, "\x1b[1;31m\x1b[mA", {}, {{1, 1, 'A', 7}}},
      {"blink on green", kA, "\x1b[5;42mA", {}, {{1, 1, 'A', 0xA7}}},
      {"the PC's colour order", kA, "\x1b[33;46mA\x1b[34;43mB", {}, {{1, 1, 'A', 0x36}, {2, 1, 'B', 0x61}}},
      {"reverse", kA, "\x1b[7mA", {}, {{1, 1, 'A', 0x70}}},
      {"reverse keeps bright with the foreground", kA, "\x1b[1;7mA", {}, {{1, 1, 'A', 0x78}}},
      {"concealed", kA, "\x1b[8;34;41mA", {}, {{1, 1, 'A', 0x44}}},
      {"21 and 22 clear bright", kA, "\x1b[1m\x1b[21mA\x1b[1m\x1b[22mB", {}, {{1, 1, 'A', 7}, {2, 1, 'B', 7}}},
      {"25 clears blink, 27 undoes reverse", kA, "\x1b[5;7m\x1b[25;27mA", {}, {{1, 1, 'A', 7}}},
      {"16 parameters, no more", kA, "\x1b[" + Times("0;", 15) + "1mA\x1b[0;" + Times("0;", 16) + "1mB", {},
       {{1, 1, 'A', 0x0F}, {2, 1, 'B', 7}}},
      {"5 digits, no more", kA, "\x1b[0000003;2HX\x1b[000002;3HY", {" XY", ""}, {{2, 1, 'X', 7}, {3, 1, 'Y', 7}}},
      // modes
      {"?7l: column 80 keeps the cursor", kA, "\x1b[?7l" + std::string(85, 'x') + "Y", {std::string(79, 'x') + "Y", ""}, {}, 80, 1},
      {"=7l, and 7h wraps again", kA, "\x1b[=7l" + std::string(80, 'x') + "Y\x1b[7hZW", {std::string(79, 'x') + "Z", "W"}, {}},
      {"7l", kA, "\x1b[7l" + std::string(81, 'x'), {std::string(80, 'x'), ""}, {}, 80, 1},
      {"7l on row 25 does not scroll", kA, "top\x1b[7l\x1b[25;1H" + std::string(81, 'x'), {"top"}, {{80, 25, 'x', 7}}},
      {"other modes swallowed", kA, "\x1b[?25l\x1b[=3hA", {"A"}, {}},
      // what draws nothing
      {"6n is never answered", kA, "\x1b[6nA", {"A"}, {}},
      {"music up to byte 14", kA, "\x1b[MFT120 O3 C\x0e" "A\x1b[NL8 A\x0e" "B", {"AB"}, {}},
      {"music at most 1 KiB", kA, "\x1b[M" + std::string(1024, 'x') + "A", {"A"}, {}},
      {"unknown final bytes", kA, "\x1b[5ZA\x1b[1;2;3@B", {"AB"}, {}},
      {"intermediates passed over", kA, "\x1b[1 qA", {"A"}, {}},
      {"ESC without [ is the glyph", kA, "\x1b" "AB", {"\x1b" "AB"}, {}},
      {"ESC ESC [", kA, "\x1b\x1b[1mA", {"\x1b" "A"}, {{2, 1, 'A', 0x0F}}},
      {"ESC last", kA, "A\x1b", {"A\x1b"}, {}},
      {"ESC and byte 26", kA, "A\x1b\x1a" "B", {"A\x1b"}, {}},
      {"a control ends a sequence", kA, "\x1b[1\nA", {"", "A"}, {{1, 2, 'A', 7}}},
      {"byte 26 in a sequence ends the file", kA, "\x1b[1\x1a" "A", {""}, {}},
      {"byte 26 in music ends the file", kA, "\x1b[MAB\x1a" "C\x0e" "D", {""}, {}},
      {"80 characters and CR LF leave an empty row", kA, std::string(80, 'x') + "\r\nX",
       {std::string(80, 'x'), "", "X"}, {}},
      {"scrolling fills in the current attribute", kA, "\x1b[44m" + std::string(25, '\n'), {},
       {{1, 25, ' ', 0x17}, {80, 25, ' ', 0x17}, {1, 24, ' ', 7}}},
      {"tab in ansi", kA, "\x1b[1m\tX", {"        X"}, {{1, 1, ' ', 0x0F}, {9, 1, 'X', 0x0F}}},
  };
  return cases;
}

TEST(StreamWalkTest, EachRuleLeavesItsCells) {
  for (const Case& c : Cases()) {
    // A new screen for each case, so no cells, cursor or colours carry over from the one before.
    OnScreen on;
    const Screen& screen = on.screen;
    StreamWalk<Console> walk(on.console, c.format, 7);
    Draw(walk, c.bytes);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(RowText(screen.Row(static_cast<int>(r) + 1)), c.rows[r]) << c.what << ", row " << r + 1;
    }
    for (const Expected& e : c.cells) {
      const Cell cell = screen.At(e.column, e.row);
      EXPECT_EQ(cell.ch, e.ch) << c.what << " at " << e.column << "," << e.row;
      if (e.attr >= 0) {
        EXPECT_EQ(cell.attr, e.attr) << c.what << " at " << e.column << "," << e.row;
      }
    }
    if (c.cursor_column != 0) {
      // The screen's cursor is read, not the walk's, which shows that the target was moved along
      // with the walk's own position.
      EXPECT_EQ(screen.cursor_column(), c.cursor_column) << c.what;
      EXPECT_EQ(screen.cursor_row(), c.cursor_row) << c.what;
    }
  }
}

// The same bytes in pieces of every size leave the same screen.
TEST(StreamWalkTest, PiecesAsTheyComeLeaveTheSameCells) {
  // The reference here also goes through Feed(), so this test is about where the bytes are cut;
  // whether the cells are right is for the test above.
  for (const Case& c : Cases()) {
    OnScreen on_whole;
    const Screen& whole = on_whole.screen;
    StreamWalk<Console> all(on_whole.console, c.format, 7);
    Draw(all, c.bytes);
    // Small sizes cut sequences in the middle, so the state must last from one call to the next:
    // in threes, ESC [3;5HX arrives as "ESC [ 3", "; 5 H" and "X".
    for (size_t piece : {1, 2, 3, 7}) {
      OnScreen on;
      const Screen& screen = on.screen;
      StreamWalk<Console> walk(on.console, c.format, 7);
      for (size_t i = 0; i < c.bytes.size(); i += piece) {
        // A byte 26 stops the feeding, as it would stop a reader. The last piece may be shorter,
        // since substr() cuts at the end of the string.
        if (!Feed(walk, c.bytes.substr(i, piece))) break;
      }
      walk.Finish();
      for (int r = 1; r <= kRows; ++r) {
        const RowCells a = whole.Row(r), b = screen.Row(r);
        // ASSERT leaves the test at the first differing row rather than reporting up to 25 of
        // them. Characters and attributes are compared apart so that the message tells which went
        // wrong.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(a.ch), kColumns),
                  std::string(reinterpret_cast<const char*>(b.ch), kColumns))
            << c.what << ", pieces of " << piece << ", row " << r;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(a.attr), kColumns),
                  std::string(reinterpret_cast<const char*>(b.attr), kColumns))
            << c.what << ", pieces of " << piece << ", row " << r;
      }
      EXPECT_EQ(walk.cursor_column(), all.cursor_column()) << c.what;
      EXPECT_EQ(walk.cursor_row(), all.cursor_row()) << c.what;
    }
  }
}

TEST(StreamWalkTest, BellsAndIceModes) {
  OnScreen on;
  const Screen& screen = on.screen;
  StreamWalk<Console> walk(on.console, kA, 7);
  Draw(walk, "\a\aA\x1b[?33h");
  EXPECT_EQ(screen.bells(), 2u);
  EXPECT_TRUE(walk.ice());
  // A new walk on the same console begins at (1, 1) again and sets its own attribute, so the walks
  // here follow one another without a new screen.
  StreamWalk<Console> off(on.console, kA, 7, true);
  EXPECT_TRUE(off.ice());
  Draw(off, "\x1b[?33l\x1b[33h");  // without '?', no iCE switch
  EXPECT_FALSE(off.ice());
  // Concealed text in iCE colours takes the bright background.
  StreamWalk<Console> ice(on.console, kA, 7, true);
  Draw(ice, "\x1b[5;8;44mA");
  // Blue is 4 in SGR and 1 on the PC, so the background gives 0x10. The concealed foreground
  // copies that 1 and adds 8 for the bright background, and blink adds 0x80: 0x99 in all. The A
  // replaces the one the first walk drew at this place.
  EXPECT_EQ(screen.At(1, 1).attr, 0x80 | 0x10 | 0x09);
}

// Copies each row as it is handed over, so the size tells how many have gone out and rows[0] is
// the picture's row 1.
struct Kept : RowSink {
  std::vector<RowCells> rows;
  void TakeRow(const RowCells& row) override { rows.push_back(row); }
};

// On a picture, rows go on down: CUP and CUD reach past row 25, up to the
// most rows a picture holds.
TEST(StreamWalkTest, OnAPictureRowsGoOnDown) {
  // For ANSI art the height is the lowest row drawn on, wherever the cursor ends. Two moves of 20
  // from row 1 reach 41; 99999 from row 1 lands exactly on kMostArtRows, and the second such move
  // is clamped there. Line feeds after an X on row 1 draw nothing, so the height stays 1.
  const struct {
    std::string bytes;
    int64_t height;
    int64_t x_row;  // where X stands
  } kCases[] = {
      {"\x1b[30;1HX", 30, 30},
      {"\x1b[20B" "A\r\x1b[20BX", 41, 41},
      {"\x1b[99999B\x1b[99999B" "X", kMostArtRows, kMostArtRows},
      {"\x1b[40;1HX\x1b[1;1Htop", 40, 40},
      {std::string(kRows + 5, '\n') + "X", 31, 31},
      {"X\r\n\r\n", 1, 1},
  };
  for (const auto& c : kCases) {
    Kept kept;
    TallScreen tall(kept, 7);
    StreamWalk<TallScreen> walk(tall, kA, 7, false, kArtRows);
    Draw(walk, c.bytes);
    const int64_t height = DrawnHeight(walk, kA);
    EXPECT_EQ(height, c.height) << c.bytes.substr(0, 12);
    tall.Finish(height);
    // Must stop the test on a mismatch: the next line indexes by row and would read past the end
    // of a shorter list.
    ASSERT_EQ(static_cast<int64_t>(kept.rows.size()), c.height);
    EXPECT_EQ(kept.rows[static_cast<size_t>(c.x_row - 1)].ch[0], 'X');
  }
}

TEST(StreamWalkTest, PlainTextGoesOutRowByRowAsItsStream) {
  // Plain text counts the rows its line feeds ended. "A" CR LF leaves the cursor at column 1 of
  // row 2, so one row; a second CR LF makes it two. 80 characters wrap to row 2 and the line feed
  // goes on to row 3, which gives two rows, the second empty. No bytes at all still give one row.
  const struct {
    std::string bytes;
    std::vector<std::string> rows;
  } kCases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\r\n", {"A"}},
      {"A\r\n\r\n", {"A", ""}},
      {"", {""}},
      {std::string(80, 'x') + "\r\n", {std::string(80, 'x'), ""}},
      {"a\tb\x1a" "c", {"a       b"}},
  };
  for (const auto& c : kCases) {
    Kept kept;
    TallScreen tall(kept, 7);
    StreamWalk<TallScreen> walk(tall, kP, 7, false, kEndlessRows);
    Draw(walk, c.bytes);
    tall.Finish(DrawnHeight(walk, kP));
    ASSERT_EQ(kept.rows.size(), c.rows.size()) << c.bytes;
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(RowText(kept.rows[r]), c.rows[r]);
  }
  // Rows go out as the cursor leaves them, not at the end.
  Kept kept;
  TallScreen tall(kept, 7);
  StreamWalk<TallScreen> walk(tall, kP, 7, false, kEndlessRows);
  // Neither the walk nor the tall screen is finished here. 1000 line feeds leave the cursor on row
  // 1001, and the 1000 rows above it must already be with the sink.
  Feed(walk, Lines(1000));
  EXPECT_EQ(kept.rows.size(), 1000u);
}

}  // namespace
}  // namespace mview

namespace mview {
namespace {

// Shapes the fast form takes differently from the plain form: runs of
// glyphs, tabs, runs cut at column 80, rows past the screen's last 25, bells
// and backspaces among them, and random mixtures.
std::vector<std::string> Shapes() {
  std::vector<std::string> shapes;
  for (const Case& c : Cases()) shapes.push_back(c.bytes);
  std::string tabs;
  for (int i = 0; i < 400; ++i) tabs += "col\t" + std::to_string(i) + "\tend of line\r\n";
  shapes.push_back(tabs);
  shapes.push_back(Lines(100) + "half a line");
  shapes.push_back(Times(std::string(80, 'w') + "\r\n", 60));
  // 300 characters fill three rows and 60 columns of a fourth, so each line feed ends four rows,
  // and counting line feeds alone would misjudge what is still on the screen.
  shapes.push_back(Times(std::string(300, 'l') + "\n", 40) + "end");
  // The 30 rows with bells have all scrolled off by the end, yet their bells must still be
  // counted.
  shapes.push_back(Times("bell\a\r\n", 30) + Times("x\r\n", 30));
  // Each row ends as "Zdc": two backspaces put d over b, then CR puts Z over a.
  shapes.push_back(Times("abc\b\bd\rZ\n", 70));
  shapes.push_back(std::string(5000, 'q') + Lines(60));
  // What follows the byte 26 must not count as rows pushing the first 80 lines off the screen.
  shapes.push_back(Lines(80) + "\x1a" + Lines(80));
  shapes.push_back(Times("\n", 70) + "X");
  // The tab starts at column 77 and writes 4 spaces, which wraps to the next row; CR LF then
  // leaves that row empty.
  shapes.push_back(Times(std::string(76, 'a') + "\t\r\n", 40));
  // With wrapping off, everything from the 80th character on overwrites column 80, the tab as one
  // space. As plain text the same bytes are glyphs and wrap throughout.
  shapes.push_back("\x1b[?7l" + Times(std::string(90, 'n') + "\t\r\n", 30) + "\x1b[7h" +
                   Times(std::string(90, 'n') + "\r\n", 30));
  shapes.push_back("\x1b[44m" + Times("ansi \x1b[1mbold\x1b[0m\t\r\n", 60));
  // A fixed seed gives the same mixtures on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps round by definition.
  uint32_t seed = 12345;
  for (int n = 0; n < 6; ++n) {
    const char kMix[] = {'a', 'b', ' ', '\t', '\r', '\n', '\b', '\a', '\x1b', '[', '3', 'm'};
    std::string mix;
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1103515245 + 12345;
      // The order of kMix matters: the first three mixtures draw on its first 8 entries, which
      // hold no ESC, and the rest on all 12, so sequences turn up both whole and broken. The upper
      // bits are used because the low bits of such a generator repeat after short cycles.
      mix += kMix[(seed >> 16) % (n < 3 ? 8 : sizeof kMix)];
    }
    shapes.push_back(mix);
  }
  return shapes;
}

// Names the first difference found. Bells, cursor and attribute come before the cells, as they can
// differ while every row looks the same.
testing::AssertionResult SameScreens(const Screen& got, const Screen& want) {
  if (got.bells() != want.bells()) return testing::AssertionFailure() << "bells";
  if (got.cursor_column() != want.cursor_column() || got.cursor_row() != want.cursor_row()) {
    return testing::AssertionFailure() << "cursor " << got.cursor_column() << "," << got.cursor_row()
                                       << " for " << want.cursor_column() << "," << want.cursor_row();
  }
  if (got.text_attribute() != want.text_attribute()) return testing::AssertionFailure() << "attribute";
  for (int r = 1; r <= kRows; ++r) {
    const RowCells a = got.Row(r), b = want.Row(r);
    if (std::memcmp(&a, &b, sizeof a) != 0) return testing::AssertionFailure() << "row " << r;
  }
  return testing::AssertionSuccess();
}

TEST(StreamWalkTest, TheFastFormLeavesWhatThePlainFormLeaves) {
  int shape = 0;
  for (const std::string& bytes : Shapes()) {
    for (StreamFormat format : {kP, kA}) {
      const std::string what = "shape " + std::to_string(shape) + (format == kP ? " plain" : " ansi");
      OnScreen plainly;
      // The attribute differs from the 7 of the blank screen, so a space that was drawn can be
      // told from a cell never touched.
      StreamWalk<Console> plain(plainly.console, format, 0x1E);
      plain.FeedPlainly(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      plain.Finish();
      for (size_t piece : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}, bytes.size()}) {
        OnScreen on;
        StreamWalk<Console> walk(on.console, format, 0x1E);
        for (size_t i = 0; i < bytes.size(); i += piece) {
          if (!Feed(walk, bytes.substr(i, piece))) break;
        }
        walk.Finish();
        EXPECT_TRUE(SameScreens(on.screen, plainly.screen)) << what << ", pieces of " << piece;
        EXPECT_EQ(walk.cursor_column(), plain.cursor_column()) << what;
        EXPECT_EQ(walk.cursor_row(), plain.cursor_row()) << what;
      }
      // On pictures: endless, and with a last row the drawing reaches.
      for (StreamRows rows : {kEndlessRows, StreamRows{30, false}}) {
        // With 30 rows and no scrolling, the longer shapes reach the last row, where glyphs
        // overwrite in place and line feeds stay put.
        Kept fast_rows, plain_rows;
        TallScreen fast_tall(fast_rows, 7), plain_tall(plain_rows, 7);
        StreamWalk<TallScreen> fast(fast_tall, format, 0x1E, false, rows);
        StreamWalk<TallScreen> slow(plain_tall, format, 0x1E, false, rows);
        Draw(fast, bytes);
        slow.FeedPlainly(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        slow.Finish();
        EXPECT_EQ(fast.cursor_column(), slow.cursor_column()) << what;
        EXPECT_EQ(fast.cursor_row(), slow.cursor_row()) << what;
        // Compared before the rows because DrawnHeight() builds on it: a difference here would
        // change how many rows each picture gives out.
        EXPECT_EQ(fast.last_drawn_row(), slow.last_drawn_row()) << what;
        EXPECT_EQ(fast_tall.bells(), plain_tall.bells()) << what;
        fast_tall.Finish(DrawnHeight(fast, format));
        plain_tall.Finish(DrawnHeight(slow, format));
        // Guards the loop below, which indexes both lists by the size of the first.
        ASSERT_EQ(fast_rows.rows.size(), plain_rows.rows.size()) << what;
        for (size_t r = 0; r < fast_rows.rows.size(); ++r) {
          EXPECT_EQ(std::memcmp(&fast_rows.rows[r], &plain_rows.rows[r], sizeof(RowCells)), 0)
              << what << ", row " << r + 1;
        }
      }
    }
    ++shape;
  }
}

}  // namespace
}  // namespace mview

#include "viewer/whole_file.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/text_file.h"
#include "tests/support/headless.h"
#include "tests/support/temp_dir.h"
#include "viewer/display.h"
#include "viewer/markup.h"

namespace mview {
namespace {

struct Rows : RowSink {
  std::vector<RowCells> rows;
  void TakeRow(const RowCells& row) override { rows.push_back(row); }
};

struct Whole {
  std::vector<RowCells> rows;
  uint64_t bells = 0;
};

Whole DrawWhole(const std::string& path, ColourTable table, int64_t limit = TallScreen::kNoLimit) {
  Rows rows;
  TallScreen screen(rows, 15, limit);
  DrawWholeFile(screen, path, table);
  screen.Finish();
  return {std::move(rows.rows), screen.bells()};
}

// The file drawn on the 80 x 25 screen character by character, as the
// format's rules read, or nothing when it does not fit: when the screen
// scrolls, or a line from row 26 on draws a cell (it would run on at the
// cursor, where the tall screen gives it a row of its own).
std::optional<Screen> DrawnIfItFits(const std::string& path, ColourTable table) {
  Screen screen;
  screen.set_text_attribute(15);
  screen.Clear();
  TextFile file(kLongestLine);
  file.Open(path, where::kViewOpen);
  uint8_t line[kLongestLine];
  uint8_t row = 0;
  while (!file.AtEnd(where::kViewEndTest)) {
    const size_t n = file.ReadLine(line, kLongestLine, where::kViewReadLine);
    row = NextRow(row);
    size_t i = FirstDrawn({line, n});
    uint8_t column = i == 1 ? CentringColumn(CountShown({line, n}).count) : 1;
    uint8_t colour = 0;
    for (; i < n; ++i) {
      if (line[i] == kColourEscape) {
        if (i + 1 == n) break;
        colour = ColourIndex(line[++i]);
        continue;
      }
      const uint8_t byte = line[i];
      const bool draws = !Screen::IsControl(byte);
      if (draws && !IsScreenRow(row)) return std::nullopt;
      screen.MoveCursor(column, row);
      const bool last_row = screen.cursor_row() == kRows;
      if (last_row && (byte == 10 || (draws && screen.cursor_column() == kColumns))) {
        return std::nullopt;  // it would scroll
      }
      screen.set_text_attribute(table[colour]);
      screen.Put(byte);
      ++column;
    }
  }
  file.Close(where::kViewClose);
  return screen;
}

Screen Viewed(const std::string& path, ColourTable table) {
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  ViewFilePlainly(console, path, table);
  return screen;
}

// The oracle: a file that fits comes out as the screen shows it, and the
// screen's rows below the whole file's are blank.
testing::AssertionResult SameAsTheScreen(const std::string& path, ColourTable table, bool* fits) {
  std::optional<Screen> screen = DrawnIfItFits(path, table);
  *fits = screen.has_value();
  if (!screen) return testing::AssertionSuccess();
  const Screen viewed = Viewed(path, table);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (!(viewed.At(c, r) == screen->At(c, r))) {
        return testing::AssertionFailure() << "the check's own drawing differs from the display's"
                                           << " at (" << c << "," << r << ")";
      }
    }
  }
  const Whole whole = DrawWhole(path, table);
  if (whole.rows.empty()) return testing::AssertionFailure() << "no rows";
  // Empty lines from row 26 on draw nothing but still count.
  for (size_t r = kRows; r < whole.rows.size(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (whole.rows[r].ch[c] != ' ' || whole.rows[r].attr[c] != 15) {
        return testing::AssertionFailure() << "row " << r + 1 << " is not blank";
      }
    }
  }
  if (whole.bells != screen->bells()) {
    return testing::AssertionFailure() << whole.bells << " bells against " << screen->bells();
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      Cell want = screen->At(c, r);
      Cell got{' ', 15};
      if (static_cast<size_t>(r) <= whole.rows.size()) {
        got = {whole.rows[r - 1].ch[c - 1], whole.rows[r - 1].attr[c - 1]};
      } else if (!(want == got)) {
        return testing::AssertionFailure()
               << "row " << r << " of the screen is not blank at column " << c
               << " (the whole file has " << whole.rows.size() << " rows)";
      }
      if (!(want == got)) {
        return testing::AssertionFailure()
               << "cell (" << c << "," << r << "): " << int(got.ch) << "/" << int(got.attr)
               << " against the screen's " << int(want.ch) << "/" << int(want.attr);
      }
    }
  }
  return testing::AssertionSuccess();
}

ColourTable Table() {
  static const Settings settings = DefaultSettings();
  return ChosenTable(settings);
}

TEST(WholeFileTest, EveryExampleThatFitsComesOutAsTheScreenShowsIt) {
  DIR* dir = opendir(MVIEW_EXAMPLES);
  ASSERT_NE(dir, nullptr);
  int fitting = 0, all = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    SCOPED_TRACE(name);
    bool fits = false;
    EXPECT_TRUE(SameAsTheScreen(std::string(MVIEW_EXAMPLES) + "/" + name, Table(), &fits));
    fitting += fits;
    ++all;
  }
  closedir(dir);
  EXPECT_GE(all, 3);
  EXPECT_GE(fitting, 1);
}

// Files of every shape the format has: centred lines, colour codes, bells,
// backspaces, line feeds, long lines; those that fit are held to the oracle.
TEST(WholeFileTest, GeneratedFilesThatFitComeOutAsTheScreenShowsThem) {
  ScopedTempDir dir;
  std::mt19937 random(20);
  static const char kBytes[] = "abcXYZ 0123456789\x02\x03\x03\x07\x08\x0a\x1b\xb0\xdb";
  const std::string kAlphabet(kBytes, sizeof kBytes - 1);
  int fitting = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string content;
    const int lines = static_cast<int>(random() % 27);
    for (int k = 0; k < lines; ++k) {
      if (random() % 4 == 0) content += '\x02';
      const int length = static_cast<int>(random() % 4 == 0 ? random() % 260 : random() % 40);
      for (int i = 0; i < length; ++i) content += kAlphabet[random() % kAlphabet.size()];
      content += random() % 8 == 0 ? "\n" : "\r\n";
    }
    const std::string path = dir.Write("f", content);
    bool fits = false;
    const Settings settings = [&] {
      Settings s = DefaultSettings();
      s.use_colour = n % 2;
      return s;
    }();
    ASSERT_TRUE(SameAsTheScreen(path, ChosenTable(settings), &fits))
        << "file " << n << ": " << testing::PrintToString(content);
    fitting += fits;
  }
  EXPECT_GE(fitting, 1000);  // the generator is worth its while
}

std::string Text(const RowCells& row) {
  std::string s(reinterpret_cast<const char*>(row.ch), kColumns);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(WholeFileTest, NothingComesRoundAfterRow255) {
  ScopedTempDir dir;
  std::string content;
  for (int k = 1; k <= 300; ++k) content += "Line " + std::to_string(k) + "\r\n";
  const Whole whole = DrawWhole(dir.Write("f", content), Table());
  ASSERT_EQ(whole.rows.size(), 300u);
  for (int k = 1; k <= 300; ++k) EXPECT_EQ(Text(whole.rows[k - 1]), "Line " + std::to_string(k));
  EXPECT_EQ(whole.rows[0].attr[0], 7);
  EXPECT_EQ(whole.rows[0].attr[10], 15);
}

// What runs past column 80 and what a centred line of more than 80 draws
// where the cursor stands go as on the screen, onto rows of their own.
TEST(WholeFileTest, LongLinesRunOnAsOnTheScreen) {
  ScopedTempDir dir;
  const std::string centred = "\x02" + std::string(84, 'c');  // column 254: three at the cursor
  const std::string content = "ab\r\n" + centred + "\r\n" + std::string(200, 'x') + "\r\n";
  const Whole whole = DrawWhole(dir.Write("f", content), Table());
  ASSERT_EQ(whole.rows.size(), 5u);
  EXPECT_EQ(Text(whole.rows[0]), "abccc");  // 254, 255 and 0 run on after "ab"
  EXPECT_EQ(Text(whole.rows[1]), std::string(80, 'c'));
  EXPECT_EQ(Text(whole.rows[2]), std::string(80, 'x'));
  EXPECT_EQ(Text(whole.rows[3]), std::string(80, 'x'));
  EXPECT_EQ(Text(whole.rows[4]), std::string(40, 'x'));
}

TEST(WholeFileTest, RowsAskedForAreTheFirstOnes) {
  ScopedTempDir dir;
  std::string content;
  for (int k = 1; k <= 5000; ++k) content += std::to_string(k) + "\r\n";
  const Whole whole = DrawWhole(dir.Write("f", content), Table(), 4095);
  ASSERT_EQ(whole.rows.size(), 4095u);
  EXPECT_EQ(Text(whole.rows[4094]), "4095");
  EXPECT_EQ(DrawWhole(dir.Write("g", "a\r\nb"), Table(), 4095).rows.size(), 2u);
}

TEST(WholeFileTest, AFailureStopNamesTheFile) {
  ScopedTempDir dir;
  Rows rows;
  TallScreen screen(rows);
  try {
    DrawWholeFile(screen, "nosuch.txt", Table());
    FAIL() << "no failure stop";
  } catch (const FailureStop& stop) {
    EXPECT_EQ(stop.number, 2);
    EXPECT_EQ(stop.path, "nosuch.txt");
  }
}

}  // namespace
}  // namespace mview

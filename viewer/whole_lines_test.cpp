#include "viewer/whole_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/row_text.h"
#include "files/text_file.h"
#include "tests/support/temp_dir.h"
#include "viewer/settings.h"

namespace mview {
namespace {

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The row as "text|attributes": a cell's character, and its attribute as
// a letter ('a' + attr % 26), each up to the width.
std::string Cells(const WideRow& row) {
  std::string ch(reinterpret_cast<const char*>(row.ch), row.width), attrs;
  for (size_t c = 0; c < row.width; ++c) attrs += static_cast<char>('a' + row.attr[c] % 26);
  return ch + "|" + attrs;
}

// Attributes as letters: 7 is 'h', 15 'p', 31 'f', 140 'k'.
TEST(WholeLines, EachCharacterInItsOwnColumnOnARowWithoutEnd) {
  const Settings settings = DefaultSettings();
  const ColourTable table = ChosenTable(settings);
  struct Case {
    std::string line, cells;
  } cases[] = {
      {"", "|"},
      {"AB", "AB|hh"},
      {"A\x03"
       "4B\x03xC",
       "ABC|hfh"},
      // A bell or a backspace takes its column and leaves it blank.
      {"_\bA\aZ", "_ A Z|hphph"},
      {"AB\a\b", "AB|hh"},
      // An escape last ends the line; two in a row take the second as code.
      {"AB\x03", "AB|hh"},
      {"A\x03\x03"
       "B",
       "AB|hh"},
      // Centred: 5 shown from column 37; 2 from 39; 0 draws nothing.
      {"\x02Title", "                                    Title|" + std::string(36, 'p') + "hhhhh"},
      {"\x02\x03"
       "6OK",
       std::string(38, ' ') + "OK|" + std::string(38, 'p') + "kk"},
      {"\x02", "|"},
      // A centred line of 79 or more starts at column 1, not where the
      // screen's counter comes round.
      {"\x02" + std::string(90, 'w'), std::string(90, 'w') + "|" + std::string(90, 'h')},
      {"\x02" + std::string(79, 'w'), std::string(79, 'w') + "|" + std::string(79, 'h')},
      // No wrap at column 80, and a 2 later in the line is a glyph.
      {std::string(100, 'x') + "\x02", std::string(100, 'x') + "\x02|" + std::string(101, 'h')},
      {std::string(255, 'y'), std::string(255, 'y') + "|" + std::string(255, 'h')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WideRow row;
    DrawWideLinePlainly(Bytes(c.line), table, row);
    EXPECT_EQ(Cells(row), c.cells);
  }
}

// The fast form equals the plain one on lines of every mixture of marks,
// read from a file as the pipe reads them, the 255 cut and every line end
// included.
TEST(WholeLines, FromTheMarksAsByteByByte) {
  ScopedTempDir dir;
  const Settings settings = DefaultSettings();
  const ColourTable table = ChosenTable(settings);
  std::mt19937 random(30);
  const char kMarks[] = {3, 3, 7, 8, 2, 0, '0', '5', 10, 13, 1, '\xb0', '\xff'};
  for (int trial = 0; trial < 40; ++trial) {
    std::string data;
    const int longest = trial % 2 == 0 ? 90 : 400;
    while (data.size() < 20000) {
      const int length = static_cast<int>(random() % static_cast<unsigned>(longest));
      for (int i = 0; i < length; ++i) {
        data += random() % 4 == 0 ? kMarks[random() % sizeof kMarks]
                                  : static_cast<char>(' ' + random() % 95);
      }
      data += random() % 3 == 0 ? "\r" : "\r\n";
    }
    const std::string path = dir.Write("f" + std::to_string(trial), data);
    TextFile fast(kLongestLine, kRunEnds, kEscapesAndCentres), plain(kLongestLine);
    fast.Open(path, Location{0, 0});
    plain.Open(path, Location{0, 0});
    size_t lines = 0;
    while (!fast.AtEnd(Location{0, 0})) {
      for (const TextLine& line : fast.ReadLines(Location{0, 0})) {
        uint8_t bytes[kLongestLine];
        ASSERT_FALSE(plain.AtEnd(Location{0, 0}));
        const size_t n = plain.ReadLine(bytes, kLongestLine, Location{0, 0});
        WideRow want, got;
        DrawWideLinePlainly(std::span<const uint8_t>(bytes, n), table, want);
        DrawWideLine(line, table, got);
        ASSERT_EQ(Cells(got), Cells(want)) << "trial " << trial << ", line " << lines + 1;
        ++lines;
      }
    }
    EXPECT_TRUE(plain.AtEnd(Location{0, 0}));
    EXPECT_GT(lines, 50u);
  }
}

// The text of cells, eight at a time where they are printable ASCII, is the
// text of each cell's glyph: on every byte value at every place in a row,
// plainly and with colours.
TEST(CellText, AsTheRowsTextCellByCell) {
  std::mt19937 random(7);
  CellText cells(ColourMode::kSixteen);
  for (int trial = 0; trial < 3000; ++trial) {
    RowCells row;
    for (int c = 0; c < kColumns; ++c) {
      const unsigned pick = random() % 8;
      row.ch[c] = pick < 5   ? static_cast<uint8_t>(' ' + random() % 95)
                  : pick < 7 ? static_cast<uint8_t>(random() % 256)
                             : ' ';
      row.attr[c] = static_cast<uint8_t>(trial % 3 == 0 ? random() % 256 : 7 + (c / 20));
    }
    if (trial % 5 == 0) row.ch[kColumns - 1] = trial % 2 == 0 ? 0 : 255;
    std::string want, got;
    AppendRowText(want, row);
    cells.AppendText(got, row.ch, kColumns);
    ASSERT_EQ(got, want) << trial;
    want.clear();
    got.clear();
    AppendRowAnsi(want, row, ColourMode::kSixteen);
    cells.AppendAnsi(got, row.ch, row.attr, kColumns);
    ASSERT_EQ(got, want) << trial;
  }
}

}  // namespace
}  // namespace mview

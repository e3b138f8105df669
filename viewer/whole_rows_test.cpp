#include "viewer/whole_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/cell_text.h"
#include "console/row_text.h"
#include "tests/support/temp_dir.h"
#include "viewer/display.h"
#include "viewer/line_output.h"
#include "viewer/whole_file.h"

namespace mview {
namespace {

// The rows as they come, and whether every row said to be blank past a
// column is.
struct Rows : RowSink {
  std::string cells;
  bool hints_hold = true;
  size_t hinted = 0;
  void TakeRow(const RowCells& row) override {
    cells.append(reinterpret_cast<const char*>(row.ch), kColumns);
    cells.append(reinterpret_cast<const char*>(row.attr), kColumns);
  }
  void TakeRowBlankPast(const RowCells& row, int width, uint8_t blank) override {
    ++hinted;
    for (int c = width; c < kColumns; ++c) {
      if (row.ch[c] != ' ' || row.attr[c] != blank) hints_hold = false;
    }
    TakeRow(row);
  }
};

using WholeDraw = void (*)(TallScreen&, std::string_view, ColourTable);

// The rows, cursor, bells and text attribute a drawing leaves.
std::string Drawn(const std::string& path, WholeDraw how, int64_t limit, Rows& rows) {
  TallScreen screen(rows, 15, limit);
  how(screen, path, ChosenTable(DefaultSettings()));
  std::string out = std::to_string(screen.cursor_column()) + "," +
                    std::to_string(screen.cursor_row()) + "," + std::to_string(screen.bells()) +
                    "," + std::to_string(screen.text_attribute()) + ":";
  screen.Finish();
  return out + rows.cells;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each shape around the commonest line, repeated past the lines a file
// hands out at once, drawn by the display's whole drawing and by the plain
// one: the same rows, cursor, bells and attribute. Each names what the
// commonest line's row must not be handed on before.
TEST(WholeRows, TheCommonestLinesRowIsWhatThePlainDrawingLeaves) {
  const std::string x79(79, 'x'), x80(80, 'y'), x81(81, 'z'), x78(78, 'c');
  const struct {
    const char* what;
    std::string lines;
  } kShapes[] = {
      {"common lines only", "abc\r\n\x03" "1de\x03" "2fg\r\n" + x79 + "\r\n"},
      // A centred line of more than 80 starts far to the right: its bytes
      // land at the cursor, on the row of the line before.
      {"a long centred line after a common one", "abc\r\n\x02" + std::string(120, 'q') + "\r\n"},
      {"an empty line, then a long centred one", "abc\r\n\r\n\x02" + std::string(200, 'r') + "\r\n"},
      {"a line of escapes only, then a long centred one",
       "abc\r\n\x03" "4\x03" "5\r\n\x02" + std::string(90, 's') + "\r\n"},
      {"a line of 80, which wraps the cursor, then a long centred one",
       x80 + "\r\n\x02" + std::string(150, 't') + "\r\n"},
      {"a line of 81 and more, which draws on the next row", x81 + "\r\nab\r\n" + std::string(170, 'w') + "\r\ncd\r\n"},
      {"a backspace first, after a common line", "abcdef\r\n\bX\r\n\x08\x08" "YZ\r\n"},
      {"bells", "abc\x07" "d\r\n\x07\r\nef\r\n"},
      {"centred lines of 77, 78 and 79", "\x02" + std::string(77, 'a') + "\r\n\x02" + x78 +
                                              "\r\n\x02" + x79 + "\r\nmn\r\n"},
      {"an escape last, and an escape's code a mark", "ab\x03\r\n\x03\x03" "cd\x03\x07" "e\r\n"},
      {"lines of 1", "a\r\nb\nc\rd\r\n"},
      {"colours to the last column", "\x03" "1" + std::string(40, 'a') + "\x03" "2" + std::string(40, 'b') + "\r\n"},
  };
  const size_t kRepeats[] = {1, 3, 700, 1500};
  ScopedTempDir dir;
  for (const auto& shape : kShapes) {
    for (size_t repeats : kRepeats) {
      const std::string content = Repeat(shape.lines, repeats);
      dir.Write("f", content);
      for (int64_t limit : {TallScreen::kNoLimit, int64_t{1}, int64_t{2}, int64_t{1025}}) {
        Rows fast, plain;
        ASSERT_EQ(Drawn(dir.path() + "/f", ViewWholeFile, limit, fast),
                  Drawn(dir.path() + "/f", DrawWholeFile, limit, plain))
            << shape.what << ", " << repeats << " times, limit " << limit;
        EXPECT_TRUE(fast.hints_hold) << shape.what;
      }
    }
  }
  // The fast form is taken where it may be.
  dir.Write("f", Repeat("abc\r\n", 5000));
  Rows rows;
  Drawn(dir.path() + "/f", ViewWholeFile, TallScreen::kNoLimit, rows);
  EXPECT_GT(rows.hinted, 4900u);
}

// Random files of lines mostly of the commonest kind, among the others.
TEST(WholeRows, RandomMixturesAreDrawnAsPlainly) {
  std::mt19937 random(30);
  ScopedTempDir dir;
  for (int trial = 0; trial < 60; ++trial) {
    std::string content;
    const int lines = 1 + static_cast<int>(random() % 3000);
    for (int l = 0; l < lines; ++l) {
      const unsigned kind = random() % 16;
      if (kind == 0) content += '\x02';
      const int length = static_cast<int>(kind == 1 ? random() % 300 : random() % 84);
      for (int i = 0; i < length; ++i) {
        const unsigned pick = random() % 64;
        if (pick == 0 && kind < 4) {
          content += "\x07\x08"[random() % 2];
        } else if (pick < 3) {
          content += '\x03';
          content += static_cast<char>('0' + random() % 12);
        } else {
          content += static_cast<char>(' ' + random() % 95);
        }
      }
      content += random() % 4 == 0 ? "\n" : "\r\n";
    }
    dir.Write("f", content);
    const int64_t limit = trial % 4 == 0 ? 1 + static_cast<int64_t>(random() % 2000) : TallScreen::kNoLimit;
    Rows fast, plain;
    ASSERT_EQ(Drawn(dir.path() + "/f", ViewWholeFile, limit, fast),
              Drawn(dir.path() + "/f", DrawWholeFile, limit, plain))
        << "trial " << trial;
    EXPECT_TRUE(fast.hints_hold) << "trial " << trial;
  }
}

// A row said to be blank past a column is written as its whole row is,
// as text and with colours (the blanks in the last run's attribute or
// another), in any code page.
TEST(WholeRows, ARowBlankPastAColumnIsWrittenAsTheWholeRow) {
  std::mt19937 random(8);
  for (bool colours : {false, true}) {
    for (const CodePage* page : {&Cp437(), FindCodePage("850")}) {
      RowLines whole(colours, ColourMode::kSixteen), hinted(colours, ColourMode::kSixteen);
      whole.SetLook(*page, false);
      hinted.SetLook(*page, false);
      for (int trial = 0; trial < 500; ++trial) {
        const int width = static_cast<int>(random() % (kColumns + 1));
        const uint8_t blank = static_cast<uint8_t>(trial % 3 == 0 ? 15 : random() % 256);
        RowCells row;
        for (int c = 0; c < kColumns; ++c) {
          row.ch[c] = c < width ? static_cast<uint8_t>(random() % 256) : ' ';
          row.attr[c] = c < width ? (trial % 2 == 0 ? blank : static_cast<uint8_t>(random() % 4))
                                  : blank;
        }
        whole.TakeRow(row);
        hinted.TakeRowBlankPast(row, width, blank);
        ASSERT_EQ(hinted.text(), whole.text()) << colours << " " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace mview

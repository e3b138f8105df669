// The whole view as a user meets it: mview --whole in a terminal of three
// sizes, its rows against pipe mode's rows of the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

void WriteFile(const std::string& dir, const std::string& name, const std::string& content) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// 300 lines: colours, a centred title, every tenth line wider than any
// window here, with a mark near its end.
std::string LongFile() {
  std::string file;
  for (int k = 1; k <= 300; ++k) {
    const std::string n = std::to_string(k);
    if (k == 3) {
      file += "\x02Title of it\r\n";
    } else if (k % 10 == 0) {
      file += "wide " + n + " " + std::string(150, 'w') + " MARK" + n + "\r\n";
    } else {
      file += "line " + n + " \x03" + "4blue \x01\r\n";
    }
  }
  return file;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// What a window of `columns` shows of a pipe line from column `pan` on.
std::string Shown(const std::string& line, size_t columns, size_t pan) {
  // Cells are glyphs; the lines here are ASCII but for ☺ (3 bytes, 1 cell).
  std::u32string cells;
  for (size_t i = 0; i < line.size();) {
    if (static_cast<uint8_t>(line[i]) == 0xE2) {
      cells += U'\x263A';
      i += 3;
    } else {
      cells += static_cast<char32_t>(line[i++]);
    }
  }
  std::string out;
  for (size_t c = pan; c < cells.size() && c < pan + columns; ++c) {
    out += cells[c] == U'\x263A' ? std::string("\xe2\x98\xba") : std::string(1, char(cells[c]));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Each text row of the window is the pipe's line of the same number.
void ExpectRows(const PtySession& s, const std::vector<std::string>& pipe, int first, int rows,
                int columns, size_t pan = 0) {
  for (int r = 1; r < rows; ++r) {
    SCOPED_TRACE("window row " + std::to_string(r));
    const size_t line = static_cast<size_t>(first + r - 2);
    EXPECT_EQ(s.Row(r), line < pipe.size() ? Shown(pipe[line], columns, pan) : "");
  }
}

TEST(WholeViewE2e, PgDnEndSearchNextFileAndEscAgainstPipeRows) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "long.txt", LongFile());
  WriteFile(dir.path(), "next.txt", "the next file\r\n");
  const std::vector<std::string> pipe = Lines(RunAlone({"long.txt"}, dir.path()).out);
  ASSERT_EQ(pipe.size(), 300u);
  for (const auto& [columns, rows] :
       std::vector<std::pair<int, int>>{{80, 25}, {80, 24}, {120, 50}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    SessionOptions o = In(dir.path(), {"--whole", "long.txt", "next.txt"});
    o.columns = columns;
    o.rows = rows;
    PtySession s(o);
    const int text = rows - 1;
    ASSERT_TRUE(s.WaitForRow(rows, "long.txt  rows 1-" + std::to_string(text)));
    ExpectRows(s, pipe, 1, rows, columns);
    EXPECT_EQ(s.Attribute(8, 1), 31);  // "blue" in colour 4 of the built-in table

    s.Send("\x1b[6~");  // PgDn
    ASSERT_TRUE(s.WaitForRow(rows, "long.txt  rows " + std::to_string(text + 1) + "-"));
    ExpectRows(s, pipe, text + 1, rows, columns);

    s.Send("\x1b[F");  // End
    const int top = 300 - text + 1;
    ASSERT_TRUE(s.WaitForRow(rows, "long.txt  rows " + std::to_string(top) + "-300 of 300"));
    ExpectRows(s, pipe, top, rows, columns);

    // A search for a mark past the window's width: found round from the
    // start, and panned to.
    s.Send("/mark20\r");
    ASSERT_TRUE(s.WaitForText("search wrapped"));
    EXPECT_EQ(s.Row(rows).rfind("long.txt  rows 20-", 0), 0u) << s.Row(rows);
    ExpectRows(s, pipe, 20, rows, columns, columns == 80 ? 120 : 120);
    s.Send("/nowhere\r");
    ASSERT_TRUE(s.WaitForText("Pattern not found"));

    s.Send("\r");  // Enter: the next file
    ASSERT_TRUE(s.WaitForRow(rows, "next.txt  rows 1-1 of 1"));
    EXPECT_EQ(s.Row(1), "the next file");
    s.Send("\x1b");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_TRUE(s.ModesRestored());
    // The page stays, the bottom row given back for the prompt.
    EXPECT_EQ(s.Row(1), "the next file");
    EXPECT_EQ(s.Row(rows), "");
  }
}

// Standard input: End reads it to its end; a resize lays the page out
// again; q ends the walk.
TEST(WholeViewE2e, StandardInputToItsEnd) {
  ScopedTempDir dir(false);
  std::string input;
  for (int k = 1; k <= 100; ++k) input += "in " + std::to_string(k) + "\n";
  SessionOptions o = In(dir.path(), {"--whole", "-"});
  o.stdin_data = input;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 1-24"));
  s.Send("\x1b[F");
  ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 77-100 of 100"));
  EXPECT_EQ(s.Row(24), "in 100");
  // A new window size: the page made anew at once, in the new height.
  s.Resize(30, 100);
  ASSERT_TRUE(s.WaitForRow(30, "standard input  rows 72-100 of 100"));
  EXPECT_EQ(s.Row(29), "in 100");
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
}  // namespace mview

// The listing before the prompt, as the terminal shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "n%03d.txt", i);
  return name;
}

TEST(DirectoryE2e, EightyOneFilesPauseThenThePromptWalksAMask) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "defaults.qvk", std::string(58, '\0') + "");
  for (int i = 1; i <= 80; ++i) WriteFile(dir.path(), Name(i), "file " + Name(i));
  SessionOptions o = In(dir.path());
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(22, "--MORE--")) << s.Screen();
  EXPECT_EQ(s.Row(1), "Directory of *.*");
  // defaults.qvk sorts first; four names to a row, right-aligned in 20.
  EXPECT_EQ(s.Row(2),
            "        defaults.qvk            n001.txt            n002.txt            n003.txt");
  EXPECT_EQ(s.Row(21).substr(60), "            n079.txt");
  EXPECT_EQ(s.Attribute(1, 22), 0x0F);
  s.Send("\x1bOP");  // F1: one key, one pause
  ASSERT_TRUE(s.WaitForRow(22, "            n080.txt")) << s.Screen();
  ASSERT_TRUE(s.WaitForRow(23, "Enter filename (or mask):")) << s.Screen();
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(s.CursorColumn(), 27);
  s.Send("n07?.txt\r");
  ASSERT_TRUE(s.WaitForRow(1, "file n070.txt")) << s.Screen();
  EXPECT_EQ(s.Row(25), "Press any key for next file matching 'n07?.txt' or ESC to quit...");
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

// The cells of a row as glyphs, one string a cell, from its UTF-8 text.
std::vector<std::string> Cells(const std::string& text) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    cells.push_back(text.substr(i, n));
    i += n;
  }
  return cells;
}

void ExpectRowCells(const PtySession& s, int row, const std::string& text) {
  std::vector<std::string> cells = Cells(text);
  cells.resize(80, " ");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.Glyph(c, row), cells[c - 1]) << "row " << row << " column " << c;
}

// Names whose cells are controls (a CR, an LF, backspaces, a bell, and
// UTF-8 characters whose CP437 cells are 13 and 7) in the listing, the
// typed line and the prompt: each cell stands as its glyph, one cell each.
TEST(DirectoryE2e, NamesNeverMoveTheCursor) {
  ScopedTempDir dir(false);
  const std::string kNote = "\xe2\x99\xaa", kBullet = "\xe2\x80\xa2";  // ♪ (cell 13), • (7)
  WriteFile(dir.path(), "m" + kNote + kBullet + ".txt", "file m");
  WriteFile(dir.path(), "zz\a\x7f\x1b[2J", "file bell");
  WriteFile(dir.path(), "zz\b\b\b\bQ", "file backspaces");
  WriteFile(dir.path(), "zz\rSPOOFED\nX", "file spoofed");
  PtySession s(In(dir.path()));
  ASSERT_TRUE(s.WaitForText("Enter filename (or mask):")) << s.Screen();
  EXPECT_EQ(s.Row(1), "Directory of *.*");
  // Four fields of 20 fill row 2; the listing ends there.
  ExpectRowCells(s,
                 2,
                 "             m♪•.txt"
                 "            zz•⌂←[2J"
                 "             zz◘◘◘◘Q"
                 "        zz♪SPOOFED◙X");
  ExpectRowCells(s, 3, "");
  ExpectRowCells(s, 4, "Enter filename (or mask): ");
  for (int r = 5; r <= 25; ++r) EXPECT_EQ(s.Row(r), "") << r;
  // The typed ♪ and • echo as glyphs; the editor's own erase moves back.
  s.Send("m" + kNote + kBullet + "x");
  ASSERT_TRUE(s.WaitForRow(4, "Enter filename (or mask): m♪•x")) << s.Screen();
  EXPECT_EQ(s.CursorColumn(), 31);
  s.Send("\x7f");
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorColumn() == 30; })) << s.Screen();
  ExpectRowCells(s, 4, "Enter filename (or mask): m♪•");
  s.Send("*\r");
  ASSERT_TRUE(s.WaitForRow(1, "file m")) << s.Screen();
  ExpectRowCells(s, 25, "Press any key for next file matching 'm♪•*' or ESC to quit...");
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);

  // A mask from the command line holding a CR.
  PtySession walk(In(dir.path(), {"zz\r*"}));
  ASSERT_TRUE(walk.WaitForRow(1, "file spoofed")) << walk.Screen();
  ExpectRowCells(walk, 25, "Press any key for next file matching 'zz♪*' or ESC to quit...");
  walk.Send("\x1b");
  EXPECT_EQ(walk.WaitExit(), 0);
}

}  // namespace
}  // namespace mview

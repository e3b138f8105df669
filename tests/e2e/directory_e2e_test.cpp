// The listing before the prompt, as the terminal shows it.
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace mview

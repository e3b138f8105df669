// The settings editor and the viewer together, as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  int status = pclose(p);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ToolE2e, InitSetShowThenTheViewerUsesTheNewColours) {
  ScopedTempDir dir(false);
  std::string tool = std::string(MVIEW_SETTINGS_BINARY) + " ";
  std::string in = "cd " + dir.path() + " && ";
  ASSERT_EQ(Shell(in + tool + "init"), 0);
  ASSERT_EQ(Shell(in + tool + "set colour 5 0x4E"), 0);
  std::string shown;
  ASSERT_EQ(Shell(in + tool + "show", &shown), 0);
  EXPECT_NE(shown.find("  5   78 0x4E  yellow on red"), std::string::npos) << shown;

  WriteFile(dir.path(), "f.txt",
            "\x03"
            "5Hot");
  SessionOptions o = In(dir.path(), {"f.txt"});
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Attribute(1, 1), 0x4E);
  EXPECT_EQ(s.Row(1), "Hot");
  EXPECT_EQ(s.Row(2), "");  // the settings file was there: no empty line
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(ToolE2e, HelpAndVersion) {
  std::string text;
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " --help", &text), 0);
  EXPECT_NE(text.find("Usage: mview-settings show [FILE]"), std::string::npos);
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " --version", &text), 0);
  EXPECT_EQ(text.rfind("mview-settings ", 0), 0u);
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " 2>/dev/null"), 2);
}

}  // namespace
}  // namespace mview

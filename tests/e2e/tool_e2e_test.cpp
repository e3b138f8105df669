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

// The viewer's advice for a settings file of the wrong size is a command
// that, pasted into a shell, mends the file: its first 36 bytes kept.
TEST(ToolE2e, TheViewersAdviceForAShortSettingsFileMendsIt) {
  ScopedTempDir dir(false);
  std::string old(40, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('A' + i % 26);
  WriteFile(dir.path(), "DEFAULTS.QVK", old);  // found as the second name
  WriteFile(dir.path(), "f.txt", "text");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.stderr_path = dir.path() + "/err";
  {
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 100);
  }
  const std::string err = ReadFile(o.stderr_path);
  const std::string kStart = "mview: 'DEFAULTS.QVK' is 40 bytes; a settings file holds 58 (";
  const std::string kEnd = " rewrites it, keeping its first 36 bytes)\n";
  ASSERT_EQ(err.rfind(kStart, 0), 0u) << err;
  ASSERT_GT(err.size(), kStart.size() + kEnd.size());
  ASSERT_EQ(err.substr(err.size() - kEnd.size()), kEnd) << err;
  const std::string command = err.substr(kStart.size(), err.size() - kStart.size() - kEnd.size());
  EXPECT_EQ(command, "mview-settings init --force 'DEFAULTS.QVK'");
  const std::string tool = MVIEW_SETTINGS_BINARY;
  ASSERT_EQ(Shell("cd " + dir.path() + " && " + tool + command.substr(command.find(' '))), 0);
  const std::string now = ReadFile(dir.path() + "/DEFAULTS.QVK");
  ASSERT_EQ(now.size(), 58u);
  EXPECT_EQ(now.substr(0, 36), old.substr(0, 36));
  EXPECT_EQ(static_cast<uint8_t>(now[36 + 4]), 31);  // the built-in tables
  PtySession s(In(dir.path(), {"f.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), "text");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(ToolE2e, HelpAndVersion) {
  std::string text;
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " --help", &text), 0);
  EXPECT_NE(text.find("Usage: mview-settings show [FILE]"), std::string::npos);
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " --version", &text), 0);
  EXPECT_EQ(text.rfind("mview-settings ", 0), 0u);
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " -V", &text), 0);
  EXPECT_EQ(text, "mview-settings 1.0.0\n");
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " bogus 2>&1", &text), 2);
  EXPECT_EQ(text,
            "mview-settings: unknown command 'bogus'\n"
            "Usage: mview-settings show|set|init [FILE] ...; see 'mview-settings --help'\n");
  EXPECT_EQ(Shell(std::string(MVIEW_SETTINGS_BINARY) + " 2>/dev/null"), 2);
}

}  // namespace
}  // namespace mview

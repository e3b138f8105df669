// The driver as a user sees it, in a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

constexpr uint8_t kWhite = 0x0F;

TEST(DriverE2e, NotFoundReportIsInlineWithNotBlinkingRed) {
  ScopedTempDir dir(false);
  PtySession s(In(dir.path(), {"nosuch"}));
  EXPECT_EQ(s.WaitExit(), 1);
  // Two empty lines (the settings' and the report's own), the report, and
  // one more empty line; then, once the terminal is restored, the line on
  // standard error, and the cursor at the start of the line after it.
  EXPECT_EQ(s.Row(1), "");
  EXPECT_EQ(s.Row(2), "");
  EXPECT_EQ(s.Row(3), "The file was NOT found.");
  EXPECT_EQ(s.Row(4), "");
  EXPECT_EQ(s.Row(5), "mview: 'nosuch' does not exist");
  for (int c = 1; c <= 13; ++c) EXPECT_EQ(s.Attribute(c, 3), kWhite) << c;
  for (int c = 14; c <= 16; ++c) EXPECT_EQ(s.Attribute(c, 3), 0x84) << c;
  for (int c = 17; c <= 23; ++c) EXPECT_EQ(s.Attribute(c, 3), kWhite) << c;
  EXPECT_EQ(s.CursorRow(), 6);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_TRUE(s.ModesRestored());
  // Nothing cleared the terminal.
  EXPECT_EQ(s.Raw().find("\x1b[2J"), std::string::npos);
}

TEST(DriverE2e, WalkOverThreeFilesWithAnArrowKeyAndEsc) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "first file\r\n");
  WriteFile(dir.path(), "b.txt", "second file\r\n");
  WriteFile(dir.path(), "c.txt", "third file\r\n");
  WriteFile(dir.path(), "d.txt", "fourth file\r\n");
  PtySession s(In(dir.path(), {"*.txt"}));
  const std::string prompt = "Press any key for next file matching '*.txt' or ESC to quit...";
  ASSERT_TRUE(s.WaitForRow(25, prompt)) << s.Screen();
  EXPECT_EQ(s.Row(1), "first file");
  EXPECT_EQ(s.Attribute(1, 1), 0x07);  // colour index 0 of the defaults
  EXPECT_EQ(s.Attribute(1, 25), kWhite);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), static_cast<int>(prompt.size()) + 1);
  s.Send("\x1b[A");  // an arrow key moves on and never quits
  ASSERT_TRUE(s.WaitForRow(1, "second file")) << s.Screen();
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(1, "third file")) << s.Screen();
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Row(1).find("fourth"), std::string::npos);
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_TRUE(s.CursorVisible());
}

TEST(DriverE2e, PlainNameEndsAfterOneKey) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "only.txt", "alone");
  PtySession s(In(dir.path(), {"only.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key ...")) << s.Screen();
  EXPECT_EQ(s.Row(25), "Press any key ...");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

TEST(DriverE2e, CtrlCEndsWith255AndCaretC) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "text");
  PtySession s(In(dir.path(), {"a.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(), 255);
  EXPECT_TRUE(s.WaitForText("Press any key ...^C")) << s.Screen();
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_TRUE(s.CursorVisible());
}

TEST(DriverE2e, FailureStopReportsItsNumberAndLocation) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "defaults.qvk", std::string(10, 'x'));
  WriteFile(dir.path(), "a.txt", "text");
  PtySession s(In(dir.path(), {"a.txt"}));
  EXPECT_EQ(s.WaitExit(), 100);
  EXPECT_TRUE(s.WaitForText("Runtime error 100 at 0002:0003.")) << s.Screen();
  EXPECT_TRUE(s.ModesRestored());
}

// Output into a file holds only text: the report goes to standard error,
// here the terminal.
TEST(DriverE2e, RedirectedOutputGetsNoReportAndStandardErrorDoes) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "defaults.qvk", "");
  SessionOptions o = In(dir.path(), {"a.txt"});
  o.stdout_path = dir.path() + "/out";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 100);
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_TRUE(s.WaitForText("Runtime error 100 at 0002:0003.")) << s.Screen();
  std::ifstream in(o.stdout_path, std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report, "");
}

TEST(DriverE2e, UnreadableFileStopsWithFiveWhenItsTurnComes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ScopedTempDir dir(false);
  chmod(dir.path().c_str(), 0755);
  WriteFile(dir.path(), "a.txt", "readable");
  WriteFile(dir.path(), "b.txt", "secret");
  chmod((dir.path() + "/a.txt").c_str(), 0644);
  chmod((dir.path() + "/b.txt").c_str(), 0200);  // writable, so attribute 32
  SessionOptions o = In(dir.path(), {"*.txt"});
  o.as_nobody = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(1, "readable")) << s.Screen();
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 5);
  EXPECT_TRUE(s.WaitForText("Runtime error 005 at 0003:0001.")) << s.Screen();
  EXPECT_TRUE(s.ModesRestored());
}

TEST(DriverE2e, UnreadableDirectoryListsOnlyItsHeader) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ScopedTempDir dir(false);
  chmod(dir.path().c_str(), 0311);  // enterable, not readable
  SessionOptions o = In(dir.path(), {});
  o.as_nobody = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(3, "Enter filename (or mask):")) << s.Screen();
  EXPECT_EQ(s.Row(1), "Directory of *.*");
  EXPECT_EQ(s.Row(2), "");
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(), 255);
  chmod(dir.path().c_str(), 0755);
}

TEST(DriverE2e, TerminatingSignalsRestoreTheTerminalFirst) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    ScopedTempDir dir(false);
    WriteFile(dir.path(), "a.txt", "text");
    PtySession s(In(dir.path(), {"a.txt"}));
    ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
    s.Signal(sig);
    EXPECT_EQ(s.WaitExit(), 128 + sig);
    EXPECT_TRUE(s.ModesRestored());
    EXPECT_TRUE(s.CursorVisible());
  }
}

TEST(DriverE2e, HungUpTerminalEndsTheProgramQuickly) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "text");
  PtySession s(In(dir.path(), {"a.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  s.HangUp();
  // Well within a second here; the bound leaves room for a loaded machine.
  EXPECT_EQ(s.WaitExit(2000), 128 + SIGHUP);
}

TEST(DriverE2e, WindowResizeRepaints) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "text on top\r\n");
  PtySession s(In(dir.path(), {"a.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  // A smaller window shows the part around the cursor: the prompt row,
  // painted anew by the program (not only kept by the terminal).
  size_t before = s.Raw().size();
  s.Resize(10, 40);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Raw().size() > before; })) << s.Screen();
  ASSERT_TRUE(s.WaitForRow(10, "Press any key ...")) << s.Screen();
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForRow(1, "text on top")) << s.Screen();
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A window smaller than the screen says so on its top row, from the first
// clear on, and the rest shows the part around the cursor as before; a
// window large enough shows the screen without it.
TEST(DriverE2e, ASmallWindowSaysItIsTooSmallUntilItIsLargeEnough) {
  ScopedTempDir dir(false);
  std::string text;
  for (int row = 1; row <= 24; ++row) text += "row " + std::to_string(row) + "\r\n";
  WriteFile(dir.path(), "a.txt", text);
  SessionOptions o = In(dir.path(), {"a.txt"});
  o.rows = 10;
  o.columns = 40;
  PtySession s(o);
  const std::string kNotice = "mview needs 80 x 25; this window is 40 x";  // cut to 40 columns
  ASSERT_TRUE(s.WaitUntil([&] { return s.Row(1) == kNotice && s.Row(10) == "Press any key ..."; }))
      << s.Screen();
  // The PC's reverse video, black on light grey, above the screen's rows.
  for (int c = 1; c <= 40; ++c) EXPECT_EQ(s.Attribute(c, 1), 0x70) << c;
  for (int row = 2; row <= 9; ++row) EXPECT_EQ(s.Row(row), "row " + std::to_string(row + 15));
  EXPECT_EQ(s.Attribute(1, 2), 0x07);

  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForRow(1, "row 1")) << s.Screen();
  EXPECT_EQ(s.Attribute(1, 1), 0x07);
  EXPECT_EQ(s.Screen().find("mview needs"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Row(25), "Press any key ...");

  s.Resize(12, 100);
  ASSERT_TRUE(s.WaitForRow(1, "mview needs 80 x 25; this window is 100 x 12")) << s.Screen();
  EXPECT_EQ(s.Row(2), "row 15");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

// Without colours the notice is in the terminal's reverse video.
TEST(DriverE2e, ASmallWindowsNoticeWithoutColoursIsReversed) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "text");
  SessionOptions o = In(dir.path(), {"a.txt"});
  o.rows = 10;
  o.columns = 70;
  o.extra_env = {"NO_COLOR=1"};
  PtySession s(o);
  ASSERT_TRUE(
      s.WaitForRow(1, "mview needs 80 x 25; this window is 70 x 10: Up/Down show the rest"))
      << s.Screen();
  for (int c = 1; c <= 66; ++c) EXPECT_TRUE(s.Reverse(c, 1)) << c;
  EXPECT_FALSE(s.Reverse(67, 1));
  EXPECT_FALSE(s.Reverse(1, 2));
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Before the first clear, output is inline like any command's: no notice.
TEST(DriverE2e, ASmallWindowGetsNoNoticeBeforeTheFirstClear) {
  ScopedTempDir dir(false);
  SessionOptions o = In(dir.path(), {"nosuch"});
  o.rows = 10;
  o.columns = 40;
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(s.Screen().find("mview needs"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Row(3), "The file was NOT found.");
}

// Output into a file needs no terminal at all: the file named is written
// whole, and a missing one is said on standard error.
TEST(DriverE2e, WithoutATerminalOutputIntoAFileNeedsNone) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    execl(MVIEW_BINARY, MVIEW_BINARY, "x", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string message;
  char buffer[256];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) message.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "mview: 'x' does not exist\n");
}

TEST(DriverE2e, NamesWithControlsAreShownAsGlyphs) {
  ScopedTempDir dir(false);
  PtySession s(In(dir.path(), {"\x1b]0;owned\x07\x1b[2J"}));
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(s.Title(), "");
  EXPECT_EQ(s.Raw().find("\x1b]"), std::string::npos);
  EXPECT_EQ(s.Raw().find("\x1b[2J"), std::string::npos);
}

// A resize that leaves the size as it was writes nothing; a resume repaints.
TEST(DriverE2e, AResizeToTheSameSizeWritesNothing) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "text on top\r\n");
  PtySession s(In(dir.path(), {"a.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  usleep(100 * 1000);
  size_t before = s.Raw().size();
  s.Signal(SIGWINCH);
  usleep(300 * 1000);
  s.WaitUntil([] { return false; }, 100);  // take in whatever came
  EXPECT_EQ(s.Raw().size(), before);
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
}  // namespace mview

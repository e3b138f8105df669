// Signals and suspension at each place the program waits or works, with the
// terminal handed back intact every time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// Where the program is when the signal comes.
enum class Place { kWalkPrompt, kMorePause, kNamePrompt, kDrawing };

struct Scene {
  ScopedTempDir dir{false};
  SessionOptions options;
  // The drawing's input: a pipe whose write end stays open until the test
  // ends it, so that the drawing is still going on at any speed.
  int input[2] = {-1, -1};
  void EndInput() {
    if (input[1] >= 0) close(input[1]);
    input[1] = -1;
  }
  ~Scene() {
    EndInput();
    if (input[0] >= 0) close(input[0]);
  }
};

void Prepare(Scene& s, Place place) {
  s.options.cwd = s.dir.path();
  WriteFile(s.dir.path(), "defaults.qvk", std::string(58, '\x07') + "");
  switch (place) {
    case Place::kWalkPrompt:
      WriteFile(s.dir.path(), "a.txt", "text");
      s.options.args = {"a.txt"};
      break;
    case Place::kMorePause:
      for (int i = 0; i < 90; ++i) WriteFile(s.dir.path(), "f" + std::to_string(100 + i), "");
      break;
    case Place::kNamePrompt:
      break;
    case Place::kDrawing: {
      // A few screens of lines, then the pipe stays silent and open.
      std::string line = std::string(70, 'x') +
                         "\x03"
                         "5" +
                         std::string(8, 'y') + "\r\n";
      std::string some;
      for (int i = 0; i < 300; ++i) some += line;
      if (pipe2(s.input, O_CLOEXEC) != 0 ||
          write(s.input[1], some.data(), some.size()) != static_cast<ssize_t>(some.size())) {
        ADD_FAILURE() << "no pipe";
      }
      s.options.stdin_fd = s.input[0];
      s.options.stdin_writer = s.input[1];
      s.options.args = {"-"};
      break;
    }
  }
}

bool Reach(PtySession& session, Place place) {
  switch (place) {
    case Place::kWalkPrompt:
      return session.WaitForRow(25, "Press any key");
    case Place::kMorePause:
      return session.WaitForText("--MORE--");
    case Place::kNamePrompt:
      return session.WaitForText("Enter filename (or mask):");
    case Place::kDrawing:
      // Raw mode is on once the signal handlers are in place, and the lines
      // sent so far are drawn while the pipe waits.
      return session.WaitUntil([&] { return (session.Modes().c_lflag & ECHO) == 0; }) &&
             session.WaitForText(std::string(8, 'y'));
  }
  return false;
}

// The last SGR sequence in `raw`.
std::string LastSgr(const std::string& raw) {
  std::string last;
  for (size_t i = raw.find("\x1b["); i != std::string::npos; i = raw.find("\x1b[", i + 1)) {
    size_t j = i + 2;
    while (j < raw.size() && ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';')) ++j;
    if (j < raw.size() && raw[j] == 'm') last = raw.substr(i, j - i + 1);
  }
  return last;
}

const Place kPlaces[] = {Place::kWalkPrompt, Place::kMorePause, Place::kNamePrompt,
                         Place::kDrawing};

TEST(SignalsE2e, BreakAtEveryWaitEndsWith255AndCaretC) {
  for (Place place : kPlaces) {
    SCOPED_TRACE(static_cast<int>(place));
    Scene s;
    Prepare(s, place);
    PtySession session(s.options);
    ASSERT_TRUE(Reach(session, place)) << session.Screen();
    session.Signal(SIGINT);
    EXPECT_EQ(session.WaitExit(10000), 255);
    EXPECT_TRUE(session.WaitForText("^C")) << session.Screen();
    if (place == Place::kDrawing) {
      // Taken while drawing: the prompt never came.
      EXPECT_EQ(session.Screen().find("Press any key"), std::string::npos) << session.Screen();
    }
    EXPECT_EQ(LastSgr(session.Raw()), "\x1b[m");
    EXPECT_TRUE(session.ModesRestored());
    EXPECT_TRUE(session.CursorVisible());
  }
}

TEST(SignalsE2e, TerminatingSignalsAtEveryWaitRestoreTheTerminal) {
  std::vector<int> signals = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
#ifndef MVIEW_SANITIZE
  // The crash signals, which the sanitizer build leaves to the sanitizers.
  signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
#endif
  for (Place place : kPlaces) {
    for (int sig : signals) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(place) << " signal " << sig);
      Scene s;
      Prepare(s, place);
      PtySession session(s.options);
      ASSERT_TRUE(Reach(session, place)) << session.Screen();
      session.Signal(sig);
      EXPECT_EQ(session.WaitExit(10000), 128 + sig);
      EXPECT_TRUE(session.ModesRestored());
      EXPECT_TRUE(session.CursorVisible());
      EXPECT_EQ(LastSgr(session.Raw()), "\x1b[m");  // colours reset
    }
  }
}

TEST(SignalsE2e, CtrlZStopsWithTheTerminalRestoredAndResumeRepaints) {
  for (Place place : kPlaces) {
    SCOPED_TRACE(static_cast<int>(place));
    Scene s;
    Prepare(s, place);
    s.options.job_control = true;
    PtySession session(s.options);
    ASSERT_TRUE(Reach(session, place)) << session.Screen();
    session.Send("\x1a");
    ASSERT_TRUE(session.WaitUntil([&] { return session.State() == 'T'; })) << session.State();
    EXPECT_TRUE(session.ModesRestored());
    EXPECT_TRUE(session.WaitUntil([&] { return session.CursorVisible(); }));
    // The shell writes over the screen; on resume the program paints again.
    session.Feed("\x1b[H\x1b[2J$ fg");
    session.Signal(SIGCONT);
    ASSERT_TRUE(Reach(session, place)) << session.Screen();
    if (place == Place::kDrawing) {
      // The drawing goes on to the end and its prompt.
      s.EndInput();
      ASSERT_TRUE(session.WaitForRow(25, "Press any key", 20000)) << session.Screen();
    }
    EXPECT_FALSE(session.ModesRestored());  // raw again
    session.Signal(SIGTERM);
    EXPECT_EQ(session.WaitExit(), 128 + SIGTERM);
    EXPECT_TRUE(session.ModesRestored());
  }
}

TEST(SignalsE2e, ResizeBurstsRepaintAndTheProgramGoesOn) {
  Scene s;
  Prepare(s, Place::kWalkPrompt);
  PtySession session(s.options);
  ASSERT_TRUE(Reach(session, Place::kWalkPrompt)) << session.Screen();
  for (int i = 0; i < 50; ++i) session.Resize(10 + i % 30, 30 + i);
  // Ending at a size of its own: a burst that ends where it began may reach
  // the program as one signal of no change, which repaints nothing.
  session.Resize(30, 100);
  ASSERT_TRUE(session.WaitForRow(1, "text")) << session.Screen();
  EXPECT_TRUE(session.WaitForRow(25, "Press any key ...")) << session.Screen();
  session.Send(" ");
  EXPECT_EQ(session.WaitExit(), 0);
  EXPECT_TRUE(session.ModesRestored());
}

// A file of one line without an end, mostly a hole: the reader skips it a
// read at a time.
std::string SparseFile(const ScopedTempDir& dir, const std::string& name, off_t size,
                       const std::string& start) {
  std::string path = dir.path() + "/" + name;
  WriteFile(dir.path(), name, start);
  if (truncate(path.c_str(), size) != 0) return "";
  return path;
}

TEST(SignalsE2e, CtrlCIsHeardWhileAHugeLineIsSkipped) {
  ScopedTempDir dir(false);
  ASSERT_NE(SparseFile(dir, "x.img", off_t{200} << 30, ""), "");
  PtySession s(In(dir.path(), {"x.img"}));
  ASSERT_TRUE(s.WaitUntil([&] { return (s.Modes().c_lflag & ECHO) == 0; }));
  usleep(200 * 1000);  // well into the skipping
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(3000), 255);
  EXPECT_TRUE(s.ModesRestored());
}

TEST(SignalsE2e, ALongDrawIsShownWhileItGoesOn) {
  ScopedTempDir dir(false);
  ASSERT_NE(SparseFile(dir, "x.img", off_t{20} << 30, "start of a long file\r\n"), "");
  PtySession s(In(dir.path(), {"x.img"}));
  // The first row shows before the end of the file is reached.
  ASSERT_TRUE(s.WaitForRow(1, "start of a long file", 5000)) << s.Screen();
  EXPECT_EQ(s.Screen().find("Press any key"), std::string::npos);
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(3000), 255);
}

}  // namespace
}  // namespace mview

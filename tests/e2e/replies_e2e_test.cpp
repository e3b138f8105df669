// Asking the terminal whether it shows pictures, as a user sees it: the
// queries go out once with the first screen, or not at all where pictures
// are ruled out; the answers never act as keys, nor reach the shell after
// the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "console/graphics_probe.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_replies.h"

namespace mview {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void ThreeFiles(const ScopedTempDir& dir) {
  dir.Write("a.txt", "file a\r\n");
  dir.Write("b.txt", "file b\r\n");
  dir.Write("c.txt", "file c\r\n");
}

// libvterm answers DA1 without 4 and nothing else: cells. Nothing but the
// queries, once, is ever sent beyond what cells need: no DCS, no APC.
TEST(RepliesE2e, ATerminalWithoutPicturesGetsTheQueriesOnceAndThenOnlyCells) {
  ScopedTempDir dir(false);
  ThreeFiles(dir);
  PtySession s(In(dir.path(), {"*.txt"}));
  ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
  ASSERT_TRUE(s.WaitUntil([&] { return !s.Answers().empty(); })) << "libvterm did not answer";
  EXPECT_EQ(s.Answers(), "\x1b[?1;2c");  // libvterm's DA1: no sixel
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(1, "file b")) << s.Screen();
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(1, "file c")) << s.Screen();
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(Count(s.Raw(), GraphicsQueries()), 1u);
  EXPECT_EQ(ForeignControls(s.Raw()), std::vector<std::string>{});
  EXPECT_EQ(Count(s.Raw(), "\x1bP"), 0u);
  EXPECT_EQ(Count(s.Raw(), "\x1b_"), 1u);  // the kitty query's
  EXPECT_TRUE(s.ModesRestored());
}

TEST(RepliesE2e, NoQueryWherePicturesAreRuledOut) {
  const struct {
    const char* env;
    const char* term;
    std::vector<std::string> args;
  } kCases[] = {
      {"TMUX=/tmp/tmux-0/default,1,0", "xterm-256color", {}},
      {"STY=1.pts-0.host", "xterm-256color", {}},
      {"NO_COLOR=1", "xterm-256color", {}},
      {nullptr, "screen-256color", {}},
      {nullptr, "tmux-256color", {}},
      {nullptr, "linux", {}},
      {nullptr, "xterm-256color", {"--graphics", "off"}},
      {"MVIEW_GRAPHICS=off", "xterm-256color", {}},
      // Inside tmux the variable forces nothing: cells, nothing asked.
      {"TMUX=/tmp/tmux-0/default,1,0\nMVIEW_GRAPHICS=kitty", "xterm-256color", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.env != nullptr ? c.env : "") + " TERM=" + c.term + " " +
                 testing::PrintToString(c.args));
    ScopedTempDir dir(false);
    ThreeFiles(dir);
    std::vector<std::string> args = c.args;
    args.push_back("a.txt");
    SessionOptions options = In(dir.path(), args);
    if (c.env != nullptr) {
      const std::string env = c.env;
      const size_t cut = env.find('\n');
      options.extra_env = {env.substr(0, cut)};
      if (cut != std::string::npos) options.extra_env.push_back(env.substr(cut + 1));
    }
    options.term = c.term;
    PtySession s(options);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Row(1) == "file a"; })) << s.Screen();
    EXPECT_EQ(s.Raw().find("\x1bP"), std::string::npos);  // no sixel picture
    s.Send("x");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Raw().find("\x1b[c"), std::string::npos);
    EXPECT_EQ(s.Raw().find("\x1b_G"), std::string::npos);
    EXPECT_EQ(s.Raw().find("\x1b[>0q"), std::string::npos);
    EXPECT_EQ(s.Answers(), "");
  }
}

// Answers that come at the prompt, whole, long after the queries: no key.
TEST(RepliesE2e, RepliesAtThePromptDoNotEndTheWalk) {
  ScopedTempDir dir(false);
  ThreeFiles(dir);
  PtySession s(In(dir.path(), {"*.txt"}));
  ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
  for (const std::string& reply : AllTerminalReplies()) s.Send(reply);
  // A key after them is read: so all of them have been.
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(1, "file b")) << s.Screen();
  s.WaitUntil([] { return false; }, 200);
  EXPECT_EQ(s.Row(1), "file b");
  EXPECT_EQ(s.WaitExit(50), -1) << "the walk ended";
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A terminal that does not answer at once: the first screen goes out with
// the queries, not after an answer; an answer cut in two, its halves further
// apart than the ESC wait, is still no key; DA1 after the end is read by the
// program, not left for the shell.
TEST(RepliesE2e, ASlowAnswerIsNeitherAKeyNorLeftForTheShell) {
  ScopedTempDir dir(false);
  ThreeFiles(dir);
  SessionOptions options = In(dir.path());
  options.answer = false;
  options.program = "/bin/sh";
  // After mview, the stand-in shell reads what is left on the terminal.
  options.args = {"-c", std::string(MVIEW_BINARY) +
                            " '*.txt'; stty -icanon -echo min 0 time 5; "
                            "printf 'LEFT:%s:END' \"$(od -An -c | tr -d ' \\n')\""};
  PtySession s(options);
  ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
  EXPECT_EQ(Count(s.Raw(), GraphicsQueries()), 1u);
  // kitty's OK and a cell size, each cut where the wait for a key's rest
  // would long have run out.
  for (const auto& [first, rest] :
       {std::pair<std::string, std::string>{"\x1b_Gi=31;", "OK\x1b\\"}, {"\x1b[6;2", "0;9t"}}) {
    s.Send(first);
    s.WaitUntil([] { return false; }, 150);
    s.Send(rest);
  }
  s.WaitUntil([] { return false; }, 100);
  EXPECT_EQ(s.Row(1), "file a") << "a reply was taken for keys";
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(1, "file b")) << s.Screen();
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(1, "file c")) << s.Screen();
  // The last key ends the walk at once (no ESC wait).
  s.Send("x");
  s.WaitUntil([] { return false; }, 50);
  // Now DA1 (which this terminal had not sent before), just after the end.
  s.Send("\x1b[?1;2c");
  ASSERT_TRUE(s.WaitForText(":END")) << s.Screen();
  EXPECT_NE(s.Screen().find("LEFT::END"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.WaitExit(), 0);
}

// Keys typed ahead of the last one, in the same read: the program takes a
// key's bytes, not the whole buffer, so the rest stays for the shell.
TEST(RepliesE2e, KeysTypedAheadOfTheEndStayForTheShell) {
  ScopedTempDir dir(false);
  ThreeFiles(dir);
  SessionOptions options = In(dir.path());
  options.program = "/bin/sh";
  options.args = {"-c", std::string(MVIEW_BINARY) +
                            " a.txt; stty -icanon -echo min 0 time 5; "
                            "printf 'LEFT:%s:END' \"$(od -An -c | tr -d ' \\n')\""};
  PtySession s(options);
  ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
  // Past the window for replies.
  s.WaitUntil([] { return false; }, GraphicsProbe::kReplyWindowMs + 300);
  s.Send("xls");
  ASSERT_TRUE(s.WaitForText(":END")) << s.Screen();
  EXPECT_NE(s.Screen().find("LEFT:ls:END"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.WaitExit(), 0);
}

// kitty's answers, with a cell size (the pseudo-terminal tells no pixels)
// that fits the picture in 26 rows: on time they bring the picture; after
// the answer wait the run has stayed in cells for good.
TEST(RepliesE2e, AnswersAfterTheWaitLeaveTheRunInCells) {
  const std::string kKitty = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;9t\x1b[?62;c";
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "late" : "on time");
    ScopedTempDir dir(false);
    ThreeFiles(dir);
    SessionOptions options = In(dir.path(), {"*.txt"});
    options.answer = false;
    options.rows = 26;
    PtySession s(options);
    ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
    if (late) s.WaitUntil([] { return false; }, GraphicsProbe::kReplyWindowMs + 200);
    s.Send(kKitty);
    s.WaitUntil([] { return false; }, 200);
    s.Send("x");
    s.WaitUntil([] { return false; }, 300);
    s.Send("\x1b");
    EXPECT_EQ(s.WaitExit(), 0);
    // A kitty picture is an APC beginning a=T; only the query's APC else.
    const bool picture = s.Raw().find("\x1b_Ga=T") != std::string::npos;
    EXPECT_EQ(picture, !late);
    if (late) {
      EXPECT_EQ(Count(s.Raw(), "\x1b_"), 1u);
      EXPECT_EQ(ForeignControls(s.Raw()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace mview

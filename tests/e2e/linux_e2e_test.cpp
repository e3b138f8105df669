// The program as a Linux command: several arguments, options, standard
// input, and the terminals it may find itself in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

const std::string kNext = "Press any key for next file or ESC to quit...";
const std::string kLast = "Press any key ...";

// Settings in place, so that no empty line comes before the first screen.
void WriteSettings(const std::string& dir) {
  std::string record(58, '\0');
  for (int i = 0; i < 10; ++i) record[36 + i] = 7;
  record[57] = 1;
  WriteFile(dir, "defaults.qvk", record);
}

TEST(LinuxE2e, SeveralArgumentsAreWalkedEachByItsOwnRule) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "a.txt", "file a");
  WriteFile(dir.path(), "b.txt", "file b");
  WriteFile(dir.path(), "c?.txt", "file c-question");  // a name the shell passed as it is
  WriteFile(dir.path(), "cd.txt", "file cd");          // which its '?' must not reach
  WriteFile(dir.path(), "m1.txt", "file m1");
  WriteFile(dir.path(), "m2.txt", "file m2");
  PtySession s(In(dir.path(), {"a.txt", "nosuch.txt", "c?.txt", "m*.txt", "b.txt"}));
  const struct {
    const char* row1;
    std::string prompt;
  } kScreens[] = {
      {"file a", kNext},
      {"file c-question", kNext},
      {"file m1", "Press any key for next file matching 'm*.txt' or ESC to quit..."},
      {"file m2", "Press any key for next file matching 'm*.txt' or ESC to quit..."},
      {"file b", kLast},
  };
  for (const auto& screen : kScreens) {
    ASSERT_TRUE(s.WaitUntil([&] { return s.Row(1) == screen.row1 && s.Row(25) == screen.prompt; }))
        << s.Screen();
    s.Send(" ");
  }
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(LinuxE2e, EscAtAnyPromptEndsTheWholeRun) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "a.txt", "file a");
  WriteFile(dir.path(), "b.txt", "file b");
  PtySession s(In(dir.path(), {"a.txt", "b.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, kNext)) << s.Screen();
  EXPECT_EQ(s.Row(1), "file a");
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Screen().find("file b"), std::string::npos);
}

TEST(LinuxE2e, WhenNoArgumentPassesTheFileIsNotFound) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  PtySession s(In(dir.path(), {"x.txt", "y*.txt"}));
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_NE(s.Screen().find("The file was NOT found."), std::string::npos) << s.Screen();
}

TEST(LinuxE2e, HelpVersionAndTheEndOfOptions) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  {
    SessionOptions o = In(dir.path(), {"--help"});
    o.stdout_path = dir.path() + "/out";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    std::string out = ReadFile(o.stdout_path);
    EXPECT_EQ(out.rfind("Usage: mview", 0), 0u) << out;
    EXPECT_NE(out.find("man mview"), std::string::npos);
    EXPECT_EQ(s.Raw(), "");  // nothing drawn
  }
  for (const char* option : {"-V", "--version"}) {
    SessionOptions o = In(dir.path(), {option});
    o.stdout_path = dir.path() + "/out";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadFile(o.stdout_path), "mview 1.0.0\n");
  }
  {
    WriteFile(dir.path(), "-odd.txt", "odd name");
    PtySession s(In(dir.path(), {"--", "-odd.txt"}));
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    EXPECT_EQ(s.Row(1), "odd name");
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

TEST(LinuxE2e, AnUnknownOptionIsAUsageErrorAndDrawsNothing) {
  ScopedTempDir dir(false);
  SessionOptions o = In(dir.path(), {"-odd.txt"});
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 64);
  EXPECT_EQ(ReadFile(o.stderr_path),
            "mview: unknown option '-odd.txt' (see 'mview --help'; 'mview -- -odd.txt' views a "
            "file of that name)\n");
  EXPECT_EQ(s.Raw(), "");
}

TEST(LinuxE2e, StandardInputIsShownAsOneFile) {
  ScopedTempDir dir(false);  // the built-in colours: code 4 is white on blue
  WriteFile(dir.path(), "a.txt", "file a");
  const std::string piped =
      "\x02\x03"
      "4Piped\r\nsecond line\n";
  // "mview -", a pipe with no argument, and "-" among other arguments.
  const struct {
    std::vector<std::string> args;
    std::string prompt;
  } kRuns[] = {{{"-"}, kLast}, {{}, kLast}, {{"-", "a.txt"}, kNext}};
  for (const auto& run : kRuns) {
    SessionOptions o = In(dir.path(), run.args);
    o.stdin_data = piped;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, run.prompt)) << s.Screen();
    EXPECT_EQ(s.Row(1), std::string(36, ' ') + "Piped");
    EXPECT_EQ(s.Attribute(37, 1), 0x1F);
    EXPECT_EQ(s.Row(2), "second line");
    s.Send(" ");
    if (run.args.size() > 1) {
      ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
      s.Send(" ");
    }
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

TEST(LinuxE2e, StandardInputClosedIsAnEmptyFileAndATerminalIsRefused) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  {
    SessionOptions o = In(dir.path(), {"-"});
    o.stdin_closed = true;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    EXPECT_EQ(s.Row(1), "");
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  {
    SessionOptions o = In(dir.path(), {"-"});  // standard input is the terminal
    o.stderr_path = dir.path() + "/err";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 64);
    EXPECT_NE(ReadFile(o.stderr_path).find("standard input"), std::string::npos);
    EXPECT_EQ(s.Raw(), "");
  }
}

TEST(LinuxE2e, EveryTerminalTypeGetsTheSameScreenWithoutPaddingText) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "f.txt",
            "first line\r\n\x02\x03"
            "2centred\r\nthird\r\n");
  auto run = [&](const std::string& term) {
    SessionOptions o = In(dir.path(), {"f.txt"});
    o.term = term;
    auto s = std::make_unique<PtySession>(o);
    EXPECT_TRUE(s->WaitForRow(25, kLast)) << term << "\n" << s->Screen();
    return s;
  };
  std::unique_ptr<PtySession> reference = run("xterm-256color");
  for (const char* term : {"vt100", "vt102", "vt220", "ansi", "linux", "screen", "xterm"}) {
    SCOPED_TRACE(term);
    std::unique_ptr<PtySession> s = run(term);
    EXPECT_EQ(s->Raw().find("$<"), std::string::npos);
    EXPECT_EQ(s->Raw().find('\0'), std::string::npos);
    EXPECT_EQ(s->Screen(), reference->Screen());
    EXPECT_EQ(s->CursorRow(), reference->CursorRow());
    EXPECT_EQ(s->CursorColumn(), reference->CursorColumn());
    s->Send(" ");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_TRUE(s->ModesRestored());
  }
  reference->Send(" ");
  EXPECT_EQ(reference->WaitExit(), 0);
}

TEST(LinuxE2e, ATerminalThatCannotPlaceTheCursorIsRefused) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "f.txt", "text");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.term = "dumb";
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 1);
  std::string err = ReadFile(o.stderr_path);
  EXPECT_NE(err.find("cannot show the 80 x 25 screen"), std::string::npos) << err;
  EXPECT_NE(err.find("TERM="), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1);  // one line
  EXPECT_EQ(s.Raw(), "");
}

TEST(LinuxE2e, AnUnknownTerminalIsWarnedOfAndStillServed) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "f.txt", "text");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.term = "no-such-terminal";
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
  EXPECT_EQ(s.Row(1), "text");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(ReadFile(o.stderr_path).find("'no-such-terminal' is not known"), std::string::npos);
}

// The warning comes before the first clear, which wipes it: it is said again
// under the last screen once the terminal is handed back. Where nothing
// wiped it (standard error to a file, or no clear at all) it stands once.
TEST(LinuxE2e, AWarningWipedByTheClearIsSaidAgainAtTheEnd) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "f.txt", "text");
  const std::string kWarning =
      "mview: the terminal type 'no-such-terminal' is not known to terminfo; drawing with "
      "standard ECMA-48 sequences";
  auto count = [](const std::string& in, const std::string& what) {
    size_t n = 0;
    for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
  };
  {
    SessionOptions o = In(dir.path(), {"f.txt"});
    o.term = "no-such-terminal";
    o.rows = 30;  // room below the screen: nothing scrolls
    o.columns = 200;  // the warning on one row
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    EXPECT_EQ(s.Screen().find("not known to terminfo"), std::string::npos) << s.Screen();
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Row(1), "text");
    EXPECT_EQ(s.Row(25), kLast);
    EXPECT_EQ(s.Row(26), kWarning) << s.Screen();
    EXPECT_EQ(s.CursorRow(), 27);
    EXPECT_EQ(s.CursorColumn(), 1);
    EXPECT_EQ(count(s.Raw(), kWarning), 2u);
    EXPECT_TRUE(s.ModesRestored());
  }
  {
    SessionOptions o = In(dir.path(), {"f.txt"});
    o.term = "no-such-terminal";
    o.stderr_path = dir.path() + "/err";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadFile(o.stderr_path), kWarning + "\n");
  }
  {
    SessionOptions o = In(dir.path(), {"nosuch.txt"});
    o.term = "no-such-terminal";
    o.columns = 200;
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 1);  // nothing shown
    EXPECT_EQ(count(s.Raw(), kWarning), 1u) << s.Raw();
    EXPECT_EQ(s.Row(1), kWarning);
  }
  {
    // Into a file no terminal is taken: nothing to warn of, then or later.
    SessionOptions o = In(dir.path(), {"f.txt"});
    o.term = "no-such-terminal";
    o.stdout_path = dir.path() + "/out";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadFile(o.stdout_path), "text\n");
    EXPECT_EQ(s.Raw(), "");
  }
}

TEST(LinuxE2e, NoColorDrawsAsAMonochromeAdapter) {
  ScopedTempDir dir(false);
  std::string record(58, '\0');
  const uint8_t kAttrs[10] = {0x07, 0x0F, 0x01, 0x70, 0x87, 0, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) record[36 + i] = static_cast<char>(kAttrs[i]);
  record[57] = 1;
  WriteFile(dir.path(), "defaults.qvk", record);
  WriteFile(dir.path(), "f.txt",
            "a\x03"
            "1b\x03"
            "2c\x03"
            "3d\x03"
            "4e");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.extra_env = {"NO_COLOR=1"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
  EXPECT_EQ(s.Row(1), "abcde");
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(s.Attribute(c, 1), -1) << c;  // no colour at all
  EXPECT_FALSE(s.Bold(1, 1) || s.Underline(1, 1) || s.Reverse(1, 1) || s.Blink(1, 1));
  EXPECT_TRUE(s.Bold(2, 1));       // intensity
  EXPECT_TRUE(s.Underline(3, 1));  // blue on black
  EXPECT_TRUE(s.Reverse(4, 1));    // a background
  EXPECT_TRUE(s.Blink(5, 1));
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(LinuxE2e, AFailureIsAlsoSaidInWordsOnStandardError) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "defaults.qvk", std::string(40, '\0'));
  WriteFile(dir.path(), "f.txt", "text");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.stdout_path = dir.path() + "/out";
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 100);
  // Output into a file: the report too goes to standard error.
  EXPECT_EQ(ReadFile(o.stdout_path), "");
  EXPECT_EQ(ReadFile(o.stderr_path),
            "Runtime error 100 at 0002:0003.\n"
            "mview: 'defaults.qvk' is 40 bytes; a settings file holds 58 (mview-settings init "
            "--force 'defaults.qvk' rewrites it, keeping its first 36 bytes)\n");
}

TEST(LinuxE2e, ANameInAMessageHasItsControlsEscaped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ScopedTempDir dir(false);
  chmod(dir.path().c_str(), 0755);
  const std::string name = "n\x1b]0;x\x07.txt";
  WriteFile(dir.path(), name, "secret");
  chmod((dir.path() + "/" + name).c_str(), 0600);
  SessionOptions o = In(dir.path(), {name});
  o.as_nobody = true;
  o.stdout_path = dir.path() + "/out";
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 5);
  EXPECT_EQ(ReadFile(o.stderr_path),
            "Runtime error 005 at 0003:0001.\n"
            "mview: cannot open 'n\\x1B]0;x\\x07.txt': Permission denied\n");
}

// At the walk prompt a typed character is one key, whatever its length in
// UTF-8, and a key the PC had no name for moves the walk on too.
TEST(LinuxE2e, EachKeyMovesTheWalkOnByOneFile) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    WriteFile(dir.path(), std::string(name) + ".txt", std::string("file ") + name);
  }
  PtySession s(In(dir.path(), {"*.txt"}));
  const struct {
    const char* key;
    const char* then;
  } kKeys[] = {{"\xc3\xa9", "file b"},
               {"\xe2\x82\xac", "file c"},
               {"\x1b[99~", "file d"},
               {"\xf0\x9f\x98\x80", "file e"}};
  ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
  for (const auto& k : kKeys) {
    s.Send(k.key);
    ASSERT_TRUE(s.WaitForRow(1, k.then)) << testing::PrintToString(k.key) << "\n" << s.Screen();
    usleep(100 * 1000);  // a second file would show by now
    ASSERT_EQ(s.Row(1), k.then) << testing::PrintToString(k.key);
  }
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A name with characters beyond ASCII: listed as its characters, typed
// character by character, found on disk and walked.
TEST(LinuxE2e, ANameInAnyLanguageIsListedTypedAndWalked) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "na\xc3\xafve.txt", "the na\xc3\xafve file");
  PtySession s(In(dir.path(), {}));
  ASSERT_TRUE(s.WaitForText("Enter filename (or mask):")) << s.Screen();
  // One cell for ï: the name ends at column 40, its field's last.
  EXPECT_EQ(s.Row(2),
            std::string(8, ' ') + "defaults.qvk" + std::string(11, ' ') + "na\xc3\xafve.txt");
  s.Send("na\xc3\xafvX");
  s.Send("\x7f");  // Backspace takes the X
  s.Send("e.txt\r");
  ASSERT_TRUE(s.WaitForRow(25, "Press any key ...")) << s.Screen();
  // The file's own bytes are CP437: its ï is two glyphs.
  EXPECT_EQ(s.Row(1),
            "the na\xe2\x94\x9c\xc2\xbb"
            "ve file");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A plain name is looked up, not searched for: it is found in a directory
// that may be passed through but not read.
TEST(LinuxE2e, APlainNameIsFoundWithoutReadingItsDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ScopedTempDir dir(false);
  chmod(dir.path().c_str(), 0755);
  mkdir((dir.path() + "/sealed").c_str(), 0711);  // no listing for others
  WriteFile(dir.path() + "/sealed", "f.txt", "found directly");
  chmod((dir.path() + "/sealed/f.txt").c_str(), 0644);
  SessionOptions o = In(dir.path(), {"sealed/f.txt"});
  o.as_nobody = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key ...")) << s.Screen();
  EXPECT_EQ(s.Row(1), "found directly");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
}  // namespace mview

// The viewer at a terminal as a newcomer meets it: the colour options
// that hold there as they do into a pipe, a window shorter than the
// screen, and keys typed ahead of the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/painter.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

const std::string kLast = "Press any key ...";

// Settings in place, so that no empty line comes before the first screen.
void WriteSettings(const std::string& dir) {
  std::string record(58, '\0');
  const uint8_t kColours[10] = {7, 11, 14, 5, 31, 2, 140, 9, 1, 15};
  for (int i = 0; i < 10; ++i) record[36 + i] = static_cast<char>(kColours[i]);
  record[57] = 1;
  WriteFile(dir, "defaults.qvk", record);
}

// --color never draws as NO_COLOR does, --color always wins over NO_COLOR,
// and --palette sets the depth: cell (1, 1) is light cyan (11) on black.
TEST(WindowE2e, ColourOptionsHoldAtATerminal) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "f.txt", "\x03" "1cyan");
  enum Shows { kSixteen, kNone, kEightBold, kDirect };
  const struct {
    std::vector<std::string> args;
    const char* env;
    Shows shows;
  } kCases[] = {
      {{"f.txt"}, nullptr, kSixteen},
      {{"f.txt"}, "NO_COLOR=1", kNone},
      {{"--color", "never", "f.txt"}, nullptr, kNone},
      {{"--color=always", "f.txt"}, "NO_COLOR=1", kSixteen},
      {{"--palette", "8", "f.txt"}, nullptr, kEightBold},
      {{"--colours=direct", "f.txt"}, nullptr, kDirect},
      {{"--palette", "direct", "--color", "never", "f.txt"}, nullptr, kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.env ? c.env : ""));
    SessionOptions o = In(dir.path(), c.args);
    if (c.env != nullptr) o.extra_env = {c.env};
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    ASSERT_EQ(s.Row(1), "cyan");
    switch (c.shows) {
      case kSixteen:
        EXPECT_EQ(s.Attribute(1, 1), 0x0B);
        break;
      case kNone:
        EXPECT_EQ(s.Attribute(1, 1), -1);
        EXPECT_TRUE(s.Bold(1, 1));  // intensity, as a monochrome adapter shows it
        break;
      case kEightBold:
        EXPECT_EQ(s.Attribute(1, 1), 0x03);
        EXPECT_TRUE(s.Bold(1, 1));
        break;
      case kDirect:
        EXPECT_EQ(s.ForegroundRgb(1, 1), static_cast<long>(kVgaPalette[11]));
        EXPECT_EQ(s.BackgroundRgb(1, 1), static_cast<long>(kVgaPalette[0]));
        break;
    }
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// A window of 24 rows, the commonest, at the walk's prompt: Up, Down, PgUp
// and PgDn pan the 25 rows within it, and the notice says so; any other
// key moves on, and the next screen is seen around its cursor again.
TEST(WindowE2e, AShortWindowPansAtTheWalksPrompt) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  std::string text;
  for (int row = 1; row <= 24; ++row) text += "a " + std::to_string(row) + "\r\n";
  WriteFile(dir.path(), "a.txt", text);
  WriteFile(dir.path(), "b.txt", "b 1\r\n");
  SessionOptions o = In(dir.path(), {"a.txt", "b.txt"});
  o.rows = 24;
  PtySession s(o);
  const std::string kNotice =
      "mview needs 80 x 25; this window is 80 x 24: Up/Down show the rest";
  const std::string kNext = "Press any key for next file or ESC to quit...";
  // The window's rows 2-24 show 23 rows of the screen, from `first`.
  auto shows_from = [&](int first) {
    if (s.Row(1) != kNotice) return false;
    for (int w = 2; w <= 24; ++w) {
      const int row = first + w - 2;
      if (s.Row(w) != (row == 25 ? kNext : "a " + std::to_string(row))) return false;
    }
    return true;
  };
  ASSERT_TRUE(s.WaitUntil([&] { return shows_from(3); })) << s.Screen();
  EXPECT_EQ(s.Attribute(1, 1), 0x70);
  const struct {
    const char* key;
    int first;
  } kSteps[] = {
      {"\x1b[A", 2},   // Up
      {"\x1b[A", 1},   // Up: the first row in view
      {"\x1b[A", 1},   // and no further
      {"\x1b[6~", 3},  // PgDn: to the last rows
      {"\x1b[B", 3},   // Down: no further
      {"\x1b[5~", 1},  // PgUp
      {"\x1b[B", 2},   // Down
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(testing::PrintToString(step.key));
    s.Send(step.key);
    ASSERT_TRUE(s.WaitUntil([&] { return shows_from(step.first); })) << s.Screen();
  }
  // Another extended key moves on, as it does in any window; the next
  // screen is seen around its cursor, on the prompt's row.
  s.Send("\x1b[C");  // Right
  ASSERT_TRUE(s.WaitUntil([&] { return s.Row(24) == kLast && s.Row(1) == kNotice; }))
      << s.Screen();
  EXPECT_EQ(s.Row(2), "");  // screen row 3
  s.Send("\x1b[A\x1b[A");  // Up pans here too, to its first row
  ASSERT_TRUE(s.WaitForRow(2, "b 1")) << s.Screen();
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

// In a window of 25 rows the arrows and the page keys move on as any key
// does; at the name prompt of a short window they pan nothing and the
// notice names no keys.
TEST(WindowE2e, EveryOtherWaitKeepsItsKeys) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "a.txt", "file a");
  WriteFile(dir.path(), "b.txt", "file b");
  WriteFile(dir.path(), "c.txt", "file c");
  {
    PtySession s(In(dir.path(), {"*.txt"}));
    for (const char* key : {"\x1b[A", "\x1b[6~"}) {
      ASSERT_TRUE(s.WaitForRow(25, "Press any key for next file matching")) << s.Screen();
      const std::string before = s.Row(1);
      s.Send(key);
      ASSERT_TRUE(s.WaitUntil([&] { return s.Row(1) != before; })) << s.Screen();
    }
    EXPECT_EQ(s.Row(1), "file c");
    s.Send("\x1b");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  SessionOptions o = In(dir.path(), {});
  o.rows = 24;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Enter filename (or mask):")) << s.Screen();
  EXPECT_EQ(s.Row(1), "mview needs 80 x 25; this window is 80 x 24");
  s.Send("\x1b[A");
  s.Send("b.txt\r");
  ASSERT_TRUE(s.WaitForRow(1, "mview needs 80 x 25; this window is 80 x 24: Up/Down show the rest"))
      << s.Screen();
  s.Send("\x1b[5~");  // PgUp, at the walk's prompt
  ASSERT_TRUE(s.WaitForRow(2, "file b")) << s.Screen();
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A picture forced where the terminal shows none never blanks the window:
// the cells stay under it, and once the terminal is handed back one line
// on standard error says why no picture was shown. Here libvterm, which
// answers the device attributes (no sixel) and not the kitty query.
TEST(WindowE2e, AForcedPictureLeavesTheCellsAndSaysWhyItDidNotShow) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "a.txt", "file a");
  const std::string kNo = "mview: no picture was shown (--graphics ";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int pixel_width, pixel_height;
    bool answer;
    std::string err;  // the whole of standard error
  } kCases[] = {
      {"kitty, unanswered", {"--graphics", "kitty"}, {}, 1000, 800, true,
       kNo + "kitty): the terminal did not answer the kitty graphics query, so it shows no kitty "
             "pictures\n"},
      {"sixel, not listed", {"--graphics=sixel"}, {}, 0, 0, true,
       kNo + "sixel): the terminal does not list sixel graphics among its device attributes\n"},
      {"no answer at all", {"--graphics", "kitty"}, {}, 0, 0, false,
       kNo + "kitty): no answer from the terminal to its queries\n"},
      {"too few pixels", {"--graphics", "sixel"}, {}, 700, 400, true,
       kNo + "sixel): the window is 700 x 400 pixels, smaller than the picture's 720 x 400 "
             "with a text row below it\n"},
      {"too few pixels at 8 a cell", {"--graphics", "sixel", "--cell-width", "8"}, {}, 630, 800,
       true,
       kNo + "sixel): the window is 630 x 800 pixels, smaller than the picture's 640 x 400 "
             "with a text row below it\n"},
      // 640 pixels fit where 720 would not: the picture goes out.
      {"room at 8 a cell", {"--graphics", "sixel", "--cell-width", "8"}, {}, 700, 800, true,
       kNo + "sixel): the terminal does not list sixel graphics among its device attributes\n"},
      {"a font named that cannot be loaded", {"--graphics", "kitty", "--font", "none.psf"}, {},
       1000, 800, true, kNo + "kitty): the font 'none.psf' could not be loaded (an 8 x 16 PSF font)\n"},
      {"inside tmux", {"--graphics", "kitty"}, {"TMUX=/tmp/tmux-0/default,1,0"}, 0, 0, true,
       kNo + "kitty): a terminal multiplexer (tmux or screen) stands between mview and the "
             "terminal, and passes no pictures through\n"},
      // The variable alone never says anything.
      {"MVIEW_GRAPHICS", {}, {"MVIEW_GRAPHICS=kitty"}, 1000, 800, true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("a.txt");
    SessionOptions o = In(dir.path(), args);
    o.extra_env = c.env;
    o.pixel_width = c.pixel_width;
    o.pixel_height = c.pixel_height;
    o.answer = c.answer;
    o.stderr_path = dir.path() + "/err";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    // The picture went out (where it fit), and the cells are there.
    const bool sent = s.Raw().find("\x1b_Ga=T") != std::string::npos ||
                      s.Raw().find("\x1bP") != std::string::npos ||
                      s.Raw().find(",a=T") != std::string::npos;
    const bool fits = c.err.find("smaller than") == std::string::npos;
    const bool drawn = c.err.find("could not be loaded") == std::string::npos;
    EXPECT_EQ(sent, fits && drawn) << testing::PrintToString(s.Raw());
    // libvterm reads no APC string: a kitty picture's text lands on the
    // cells there (xterm, which ignores it, is tried under Xvfb).
    const bool kitty = s.Raw().find("\x1b_Ga=T") != std::string::npos;
    if (!kitty) {
      EXPECT_EQ(s.Row(1), "file a");
    }
    EXPECT_NE(s.Raw().find("file a"), std::string::npos);
    EXPECT_EQ(s.Raw().find("\x1b[2J", s.Raw().find("file a")), std::string::npos);
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_TRUE(s.ModesRestored());
    EXPECT_EQ(ReadFile(o.stderr_path), c.err);
  }
}

// Keys typed ahead in one burst, the key that ends the walk and a command
// after it, leave the command in the terminal's input for the shell, as
// the PC's keyboard buffer and less keep it. Also after Ctrl-C: what is
// typed after it is not flushed.
TEST(WindowE2e, KeysTypedAheadReachTheShell) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "a.txt", "file a");
  const struct {
    const char* what;
    const char* burst;  // at the prompt, in one write
    int status;
  } kCases[] = {
      {"a key", "xecho typed ahead\n", 0},
      {"ESC and an arrow", "\x1b[Becho typed ahead\n", 0},  // the arrow moves on too
      {"Ctrl-C", "\x03" "echo typed ahead\n", 255},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // No queries, so no replies: while replies may come, input is read in
    // whole buffers.
    // The shell outlives the Ctrl-C that the terminal sends its group.
    SessionOptions o = In(dir.path(), {"-c", std::string("trap : INT; '") + MVIEW_BINARY +
                                                 "' --graphics off a.txt; echo status $?; "
                                                 "read line; echo \"got: $line\"; sleep 5"});
    o.program = "/bin/sh";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    s.Send(c.burst);
    ASSERT_TRUE(s.WaitForText("got: echo typed ahead")) << s.Screen();
    EXPECT_TRUE(s.WaitForText("status " + std::to_string(c.status))) << s.Screen();
  }
}

}  // namespace
}  // namespace mview

#include "viewer/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "viewer/messages.h"

namespace mview {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, OptionsAndFiles) {
  const struct {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> files;
  } kCases[] = {
      {{}, Action::kView, {}},
      {{"a.txt"}, Action::kView, {"a.txt"}},
      {{"a.txt", "*.doc", "b"}, Action::kView, {"a.txt", "*.doc", "b"}},
      {{"-"}, Action::kView, {"-"}},
      {{"a", "-", "b"}, Action::kView, {"a", "-", "b"}},
      {{"-h"}, Action::kHelp, {}},
      {{"--help"}, Action::kHelp, {}},
      {{"a.txt", "--help"}, Action::kHelp, {}},
      {{"-V"}, Action::kVersion, {}},
      {{"--version"}, Action::kVersion, {}},
      {{"--", "-odd"}, Action::kView, {"-odd"}},
      {{"--", "--help", "--"}, Action::kView, {"--help", "--"}},
      {{"-x"}, Action::kUsageError, {}},
      {{"--colour"}, Action::kUsageError, {}},
      {{"a.txt", "-Z", "--help"}, Action::kUsageError, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::kView) {
      EXPECT_EQ(line.files, c.files);
    }
    EXPECT_EQ(line.error.empty(), c.action != Action::kUsageError);
  }
  EXPECT_EQ(ParseCommandLine({"-q"}).error,
            "unknown option '-q' (see 'mview --help'; 'mview -- -q' views a file of that name)");
}

TEST(CommandLineTest, GraphicsFromTheOptionElseTheEnvironment) {
  const struct {
    std::vector<std::string> args;
    const char* variable;
    bool ok;
    GraphicsMode mode;
  } kCases[] = {
      {{"a"}, nullptr, true, GraphicsMode::kAuto},
      {{"a"}, "", true, GraphicsMode::kAuto},
      {{"--graphics", "kitty", "a"}, nullptr, true, GraphicsMode::kKitty},
      {{"--graphics=sixel"}, nullptr, true, GraphicsMode::kSixel},
      {{"--graphics", "off"}, "kitty", true, GraphicsMode::kOff},  // the option wins
      {{"--graphics", "auto"}, "off", true, GraphicsMode::kAuto},
      {{"a"}, "sixel", true, GraphicsMode::kSixel},
      {{"a"}, "off", true, GraphicsMode::kOff},
      {{"a"}, "Kitty", false, GraphicsMode::kAuto},
      {{"a"}, "on", false, GraphicsMode::kAuto},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + (c.variable ? c.variable : "(unset)"));
    const CommandLine line = ParseCommandLine(c.args);
    ASSERT_EQ(line.action, Action::kView);
    GraphicsMode mode = GraphicsMode::kAuto;
    std::string error;
    EXPECT_EQ(ChooseGraphicsMode(line, c.variable, &mode, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(mode, c.mode);
    }
    EXPECT_EQ(error.empty(), c.ok);
  }
  std::string error;
  GraphicsMode mode;
  ChooseGraphicsMode(ParseCommandLine({}), "x\x1b", &mode, &error);
  EXPECT_EQ(error, "MVIEW_GRAPHICS takes auto, kitty, sixel or off, not 'x\\x1B'");

  const std::pair<std::vector<std::string>, std::string> kRefused[] = {
      {{"--graphics"}, "--graphics needs a value (see 'mview --help')"},
      {{"--graphics", "on"}, "--graphics takes auto, kitty, sixel or off, not 'on'"},
      {{"--graphics="}, "--graphics takes auto, kitty, sixel or off, not ''"},
      {{"--render", "png", "--graphics", "kitty", "a"},
       "--graphics is for viewing in a terminal, not with --render"},
  };
  for (const auto& [args, message] : kRefused) {
    const CommandLine line = ParseCommandLine(args);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, message);
  }
}

// The options of output into a pipe and of the whole file: their values,
// and the mistakes said in one line.
// --format and --codepage keep their values for the check with the
// variables; --info is an action of its own, and not one for --render.
TEST(CommandLineTest, FormatCodePageAndInfo) {
  CommandLine line = ParseCommandLine({"--format", "ansi", "--codepage=866", "a.ans"});
  EXPECT_EQ(line.action, Action::kView);
  EXPECT_EQ(line.format, "ansi");
  EXPECT_EQ(line.codepage, "866");
  EXPECT_EQ(line.files, std::vector<std::string>{"a.ans"});
  FormatOptions formats;
  std::string error;
  ASSERT_TRUE(ChooseFormats(line, "plain", "437", &formats, &error)) << error;
  EXPECT_EQ(formats.format, Format::kAnsi);
  EXPECT_EQ(formats.code_page->name(), "866");
  EXPECT_FALSE(ChooseFormats(ParseCommandLine({"--codepage", "65001"}), nullptr, nullptr,
                             &formats, &error));
  EXPECT_EQ(error.rfind("--codepage takes 437, 737,", 0), 0u) << error;

  line = ParseCommandLine({"a.ans", "--info", "b.ans"});
  EXPECT_EQ(line.action, Action::kInfo);
  EXPECT_EQ(line.files, (std::vector<std::string>{"a.ans", "b.ans"}));
  EXPECT_EQ(ParseCommandLine({"--info", "--render", "png", "a"}).error,
            "--info goes without --render");
  EXPECT_EQ(ParseCommandLine({"--format"}).error, "--format needs a value (see 'mview --help')");
  EXPECT_EQ(ParseCommandLine({"--info=x"}).action, Action::kUsageError);
}

TEST(CommandLineTest, WholeRowsColorAndPalette) {
  const struct {
    std::vector<std::string> args;
    bool whole;
    int rows;
    std::string color, palette, error_has;
  } kCases[] = {
      {{"a"}, false, 0, "auto", "16", ""},
      {{"--whole", "a"}, true, 0, "auto", "16", ""},
      {{"--rows", "12", "a"}, false, 12, "auto", "16", ""},
      {{"--rows=4095", "a"}, false, 4095, "auto", "16", ""},
      {{"--color", "always", "a"}, false, 0, "always", "16", ""},
      {{"--color=never", "a"}, false, 0, "never", "16", ""},
      {{"--colour", "always", "a"}, false, 0, "always", "16", ""},
      {{"--palette", "8", "a"}, false, 0, "auto", "8", ""},
      {{"--colours=direct", "a"}, false, 0, "auto", "direct", ""},
      {{"--render", "png", "--whole", "--rows", "5", "a"}, true, 5, "auto", "16", ""},
      {{"--color", "a"}, false, 0, "", "", "--color takes auto, always or never, not 'a'"},
      {{"--color"}, false, 0, "", "", "--color needs a value"},
      {{"--colour=sometimes", "a"}, false, 0, "", "", "--colour takes auto, always or never"},
      {{"--rows", "0", "a"}, false, 0, "", "", "--rows takes a number from 1 to 4095, not '0'"},
      {{"--rows", "4096", "a"}, false, 0, "", "", "from 1 to 4095"},
      {{"--rows", "99999999999999", "a"}, false, 0, "", "", "from 1 to 4095"},
      {{"--rows", "-3", "a"}, false, 0, "", "", "from 1 to 4095"},
      {{"--render", "text", "--rows", "3", "a"}, false, 0, "", "", "--rows goes with --whole"},
      {{"--palette", "256", "a"}, false, 0, "", "", "--palette takes 16, 8 or direct"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line = ParseCommandLine(c.args);
    if (!c.error_has.empty()) {
      EXPECT_EQ(line.action, Action::kUsageError);
      EXPECT_NE(line.error.find(c.error_has), std::string::npos) << line.error;
      continue;
    }
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.whole, c.whole);
    EXPECT_EQ(line.rows, c.rows);
    EXPECT_EQ(line.color, c.color);
    EXPECT_EQ(line.palette, c.palette);
  }
  EXPECT_EQ(WholeNeedsRender(ParseCommandLine({"--whole", "a"})), "");  // the whole view
  EXPECT_NE(WholeNeedsRender(ParseCommandLine({"--rows", "3", "a"})), "");
  EXPECT_EQ(WholeNeedsRender(ParseCommandLine({"--color", "always", "a"})), "");
}

// Every spelling of a render option reaches its value; a mistake names the
// spelling given.
TEST(CommandLineTest, RenderOptionsInEverySpelling) {
  const struct {
    std::vector<std::string> args;
    int jobs, cell_width;
    std::string output, font, error;
  } kCases[] = {
      {{"--render", "png", "-j4", "a"}, 4, 9, "", "", ""},
      {{"--render", "png", "-j", "32", "a"}, 32, 9, "", "", ""},
      {{"--render=png", "--jobs=5", "--cell-width=8", "a"}, 5, 8, "", "", ""},
      {{"--render", "png", "--jobs", "2", "-o", "x/", "--font", "f.psf", "a"},
       2,
       9,
       "x/",
       "f.psf",
       ""},
      {{"--render", "png", "-j33", "a"},
       0,
       0,
       "",
       "",
       "-j takes a number of workers from 1 to 32, not '33'"},
      {{"--render", "png", "--jobs=x", "a"},
       0,
       0,
       "",
       "",
       "--jobs takes a number of workers from 1 to 32, not 'x'"},
      {{"--render", "png", "--jobs"}, 0, 0, "", "", "--jobs needs a value (see 'mview --help')"},
      {{"--render", "png", "--cell-width", "7"},
       0,
       0,
       "",
       "",
       "--cell-width takes 8 or 9, not '7'"},
      {{"--render", "gif", "a"}, 0, 0, "", "", "--render takes png, html, ansi or text, not 'gif'"},
      {{"--jobs", "2", "-o", "x", "a"},
       0,
       0,
       "",
       "",
       "--jobs goes with --render (see 'mview --help')"},
      {{"--whole=yes", "a"}, 0, 0, "", "", "unknown option '--whole=yes'"},
      {{"-o=x", "a"}, 0, 0, "", "", "unknown option '-o=x'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = ParseCommandLine(c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(line.action, Action::kUsageError);
      EXPECT_EQ(line.error.substr(0, c.error.size()), c.error);
      continue;
    }
    EXPECT_EQ(line.action, Action::kRender);
    EXPECT_EQ(line.jobs, c.jobs);
    EXPECT_EQ(line.cell_width, c.cell_width);
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.font, c.font);
  }
  // The font and the cells' width also draw the picture at a terminal.
  const CommandLine view = ParseCommandLine({"--font", "f.psf", "--cell-width=8", "a"});
  EXPECT_EQ(view.action, Action::kView);
  EXPECT_EQ(view.font, "f.psf");
  EXPECT_EQ(view.cell_width, 8);
}

TEST(MessagesTest, ControlBytesInNamesAreEscaped) {
  const struct {
    std::string name;
    bool utf8;
    std::string shown;
  } kCases[] = {
      {"notes.txt", true, "notes.txt"},
      {"a\x1b[2Jb", true, "a\\x1B[2Jb"},
      {"tab\there\nnl\x7f", true, "tab\\x09here\\x0Anl\\x7F"},
      {"it's a\\b", true, "it\\'s a\\\\b"},
      {"na\xc3\xafve \xe2\x82\xac", true, "na\xc3\xafve \xe2\x82\xac"},  // characters stay
      {"c1 \xc2\x9b"
       "2J",
       true, "c1 \\u{009B}2J"},  // U+009B is a control
      {"\xc2\x80\xc2\x9f\xc2\xa0", true, "\\u{0080}\\u{009F}\xc2\xa0"},
      {"raw \x9b"
       "2J \xe9",
       true, "raw \\x9B2J \\xE9"},  // bytes that are no character
      {"cut \xe2\x82", true, "cut \\xE2\\x82"},
      {"\xed\xa0\x80 \xc0\xaf", true, "\\xED\\xA0\\x80 \\xC0\\xAF"},  // surrogate, overlong
      // Controls that turn the text around: the whole set, and its edges.
      {"a\xe2\x80\xaetxt.exe", true, "a\\u{202E}txt.exe"},
      {"\xd8\x9c \xe2\x80\x8e \xe2\x80\x8f \xe2\x80\xaa \xe2\x81\xa6 \xe2\x81\xa9", true,
       "\\u{061C} \\u{200E} \\u{200F} \\u{202A} \\u{2066} \\u{2069}"},
      {"\xe2\x80\x8d \xe2\x80\xaf \xe2\x81\xaa", true, "\xe2\x80\x8d \xe2\x80\xaf \xe2\x81\xaa"},
      // A terminal of bytes: nothing outside printable ASCII as it is.
      {"\xe2\x82\xac \xe9", false, "\\xE2\\x82\\xAC \\xE9"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Escaped(c.name, c.utf8), c.shown) << testing::PrintToString(c.name);
  }
}

// What bash makes of `script`: its standard output.
std::string BashOutput(const std::string& script) {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "(bash failed)";
}

// A name offered in a command to paste is one shell word that stands for
// exactly that name, and carries no control byte itself.
TEST(MessagesTest, ShellQuotedNamesReadBackAsTheName) {
  const std::string kNames[] = {"defaults.qvk", "it's", "a b", "$HOME `x` \\n", "-x",
                                "esc \x1b[2J", "bell\x07", "\x9b 2J", "''", "",
                                "c1 \xc2\x9b", "rtl \xe2\x80\xae", "\xc3\xa9t\xc3\xa9"};
  for (const std::string& name : kNames) {
    const std::string word = ShellQuoted(name);
    SCOPED_TRACE(word);
    std::string only_quotes_escaped;
    for (char c : word) {
      if (c == '\\' || c == '\'') only_quotes_escaped += '\\';
      only_quotes_escaped += c;
    }
    EXPECT_EQ(Escaped(word, true), only_quotes_escaped) << "nothing in it a message escapes";
    EXPECT_EQ(BashOutput("printf %s " + word), name);
  }
}

}  // namespace
}  // namespace mview

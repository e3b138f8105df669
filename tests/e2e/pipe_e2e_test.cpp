// mview with its output into a pipe or a file, as a user meets it: no
// terminal is taken, each file goes out whole as lines of text, and the
// statuses and the lines on standard error tell a script what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

std::string Slurp(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return s;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<size_t>(n));
  close(fd);
  return s;
}

// 200 lines with glyphs of the PC's own: ☺ (1), █ (0xDB), ü (0x81), a
// colour code, a centred line now and then.
std::string TwoHundredLines(std::string* want) {
  std::string file;
  for (int k = 1; k <= 200; ++k) {
    const std::string n = std::to_string(k);
    if (k % 50 == 0) {
      file +=
          "\x02"
          "centre " +
          n + "\r\n";
      const std::string text = "centre " + n;
      *want += std::string((80 - text.size()) / 2 - 1, ' ') + text + "\n";
      continue;
    }
    file += "line " + n +
            " \x01\xdb\x81 \x03"
            "4blue\r\n";
    *want += "line " + n + " \xe2\x98\xba\xe2\x96\x88\xc3\xbc blue\n";
  }
  return file;
}

// Into a pipe to cat, and into a file: every line, its glyphs in UTF-8, no
// escape sequence; the terminal gets nothing and keeps its modes.
TEST(PipeE2e, EveryLineGoesIntoAPipeOrAFileAndNothingToTheTerminal) {
  ScopedTempDir dir(false);
  std::string want;
  WriteFile(dir.path(), "f.txt", TwoHundredLines(&want));
  {
    SessionOptions o = In(dir.path(), {"-c", std::string("'") + MVIEW_BINARY +
                                                 "' f.txt | cat > piped.txt; echo $? > status"});
    o.program = "/bin/sh";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Raw(), "");
    EXPECT_TRUE(s.ModesRestored());
  }
  {
    SessionOptions o = In(dir.path(), {"f.txt"});
    o.stdout_path = dir.path() + "/file.txt";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Raw(), "");  // nothing written to the terminal
    EXPECT_TRUE(s.ModesRestored());
  }
  for (const char* name : {"piped.txt", "file.txt"}) {
    SCOPED_TRACE(name);
    const std::string got = Slurp(dir.path() + "/" + name);
    EXPECT_EQ(got.find('\x1b'), std::string::npos);
    // Line for line, so that a difference says where.
    std::vector<std::string> got_lines, want_lines;
    for (const std::string* text : {&got, static_cast<const std::string*>(&want)}) {
      std::vector<std::string>& into = text == &got ? got_lines : want_lines;
      size_t start = 0;
      for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        into.push_back(text->substr(start, end - start));
      }
    }
    ASSERT_EQ(got_lines.size(), 200u);
    for (size_t k = 0; k < 200; ++k) EXPECT_EQ(got_lines[k], want_lines[k]) << "line " << k + 1;
  }
}

TEST(PipeE2e, ColourAlwaysWritesSgrAndEndsEachLineReset) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "f.txt",
            "A\x03"
            "4B\r\nC");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--color", "always", "f.txt"},
        std::vector<std::string>{"--colour=always", "f.txt"}}) {
    Ran r = RunAlone(args, dir.path());
    EXPECT_EQ(r.status, 0);
    // Attribute 7 for A, 31 (white on blue) for B, each line as wide as
    // what it draws and reset at its end.
    EXPECT_EQ(r.out, "\x1b[0;37;40mA\x1b[97;44mB\x1b[0m\n\x1b[0;37;40mC\x1b[0m\n");
  }
  // always wins over NO_COLOR; never and auto write none into a pipe.
  setenv("NO_COLOR", "1", 1);
  EXPECT_NE(RunAlone({"--color", "always", "f.txt"}, dir.path()).out.find('\x1b'),
            std::string::npos);
  unsetenv("NO_COLOR");
  for (const char* when : {"never", "auto"}) {
    EXPECT_EQ(RunAlone({"--color", when, "f.txt"}, dir.path()).out, "AB\nC\n");
  }
  Ran palette = RunAlone({"--color", "always", "--palette", "8", "f.txt"}, dir.path());
  EXPECT_NE(palette.out.find("A\x1b[1;44mB"), std::string::npos) << palette.out;
}

// A reader that stops early (| head -1) ends mview quietly with 0; Ctrl-C
// ends it with 255.
TEST(PipeE2e, AClosedPipeEndsQuietlyAndCtrlCWithTwoHundredFiftyFive) {
  ScopedTempDir dir(false);
  std::string big;
  for (int k = 1; k <= 100000; ++k) big += std::to_string(k) + "\r\n";
  WriteFile(dir.path(), "big.txt", big);
  SessionOptions o =
      In(dir.path(),
         {"-c", std::string("'") + MVIEW_BINARY +
                    "' big.txt 2>err | head -1 >first; echo \"${PIPESTATUS[0]}\" >status"});
  o.program = "/bin/bash";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(Slurp(dir.path() + "/first"), "1\n");
  EXPECT_EQ(Slurp(dir.path() + "/status"), "0\n");
  EXPECT_EQ(Slurp(dir.path() + "/err"), "");
  EXPECT_EQ(s.Raw(), "");

  AloneOptions interrupted;
  interrupted.input = "partial line";
  interrupted.signal = SIGINT;
  Ran r = RunAlone({}, dir.path(), interrupted);
  EXPECT_EQ(r.status, 255);
}

TEST(PipeE2e, StandardInputIsAFileAndAFailureStopComesAfterTheRows) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "first\r\nsecond\r\n");
  Ran r = RunAlone({}, dir.path(), "old words\r\nnew\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "old words\nnew\n");
  EXPECT_EQ(r.err, "");
  {
    // Input that pauses, within a line and after the last: no line more.
    SessionOptions o =
        In(dir.path(), {"-c", std::string("(printf 'a\\r\\n'; sleep 0.3; printf 'b'; sleep 0.3; "
                                          "printf 'c\\r\\n'; sleep 0.3) | '") +
                                  MVIEW_BINARY + "' > slow.txt"});
    o.program = "/bin/sh";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(Slurp(dir.path() + "/slow.txt"), "a\nbc\n");
  }
  // Files one after another with no separator, then the stop after the
  // rows already drawn: here, at a file that cannot be read. The output
  // holds only the files' text; the report goes to standard error.
  r = RunAlone({"a.txt", "-", "/proc/self/mem", "a.txt"}, dir.path(), "in\r\n");
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(r.out, "first\nsecond\nin\n");
  EXPECT_EQ(r.err,
            "Runtime error 100 at 0003:0002.\n"
            "mview: cannot read '/proc/self/mem': Input/output error\n");
}

// A row goes out as soon as no later line can change it, also while the
// input has gone quiet: `tail -f log | mview | grep` sees the lines.
TEST(PipeE2e, RowsGoOutWhileTheInputIsQuiet) {
  int out[2], in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
    execl(MVIEW_BINARY, MVIEW_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  const std::string lines = "first\r\nsecond\r\nthi";
  ASSERT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // Each line goes out whole once its end has come; the third has not.
  std::string got;
  pollfd p = {out[0], POLLIN, 0};
  while (got.size() < 13 && poll(&p, 1, 3000) > 0) {
    char buffer[256];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "first\nsecond\n");
  close(in[1]);
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(got, "first\nsecond\nthi\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Standard output a pipe that does not block (set so by the shell or the
// reader: the flag belongs to the pipe, not to the process), read slowly:
// a write that finds the pipe full waits for room and goes on, so every
// command writes all it writes into a file, ends 0 and says nothing.
TEST(PipeE2e, ANonBlockingPipeReadSlowlyGetsEverything) {
  ScopedTempDir dir;
  std::string file;
  for (int k = 0; file.size() < 400000; ++k) {
    file += (k % 9 == 0 ? "\x02" : "") + std::string("line ") + std::to_string(k) +
            " \x03" "4blue \x01\xdb and on " + std::string(k % 70, 'x') + "\r\n";
  }
  dir.Write("f.txt", file);
  const std::vector<std::vector<std::string>> kCommands = {
      {"f.txt"},
      {"--color", "always", "f.txt"},
      {"--render", "text", "--whole", "f.txt"},
      {"--render", "ansi", "--whole", "f.txt"},
      {"--render", "html", "--whole", "f.txt"},
  };
  for (const std::vector<std::string>& args : kCommands) {
    SCOPED_TRACE(args[0] + " " + args.back() + " " + std::to_string(args.size()));
    std::vector<const char*> argv = {MVIEW_BINARY};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    auto run = [&](int out_fd, int err_fd) {
      pid_t pid = fork();
      if (pid == 0) {
        setsid();
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execv(MVIEW_BINARY, const_cast<char* const*>(argv.data()));
        _exit(127);
      }
      return pid;
    };
    // Into a file, as the reference.
    const int to_file = open((dir.path() + "/want").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_file = open((dir.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(to_file, 0);
    int status = 0;
    waitpid(run(to_file, err_file), &status, 0);
    close(to_file);
    const std::string want = Slurp(dir.path() + "/want");
    ASSERT_GT(want.size(), size_t{200000});
    // Into a pipe that does not block, 4 KiB read every 2 ms at first.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    const pid_t pid = run(out[1], err_file);
    close(out[1]);
    close(err_file);
    std::string got;
    char buffer[4096];
    for (int reads = 0;; ++reads) {
      if (reads < 60) usleep(2000);
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(dir.path() + "/err"), "");
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// What a script sees: the status, and one line on standard error for each
// name that showed nothing, in the renderer and into a pipe alike.
TEST(PipeE2e, StatusesAndTheLinesOnStandardError) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "file a");
  mkdir((d + "/sub").c_str(), 0755);
  ASSERT_EQ(mkfifo((d + "/p").c_str(), 0644), 0);
  ASSERT_EQ(symlink("gone.txt", (d + "/dangling").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } kCases[] = {
      {{"a.txt"}, 0, ""},
      {{"sub"}, 1, "mview: 'sub' is a directory\n"},
      {{"x*.txt"}, 1, "mview: nothing matches 'x*.txt'\n"},
      {{"notes.txt"}, 1, "mview: 'notes.txt' does not exist\n"},
      {{"p"}, 1, "mview: 'p' is a FIFO (a named pipe), not a file\n"},
      {{"dangling"},
       1,
       "mview: 'dangling' is a symbolic link to nothing: its target does not exist\n"},
      {{"nodir/a.txt"}, 1, "mview: 'nodir/a.txt': there is no directory 'nodir'\n"},
      {{"nodir/*.txt"}, 1, "mview: 'nodir/*.txt': there is no directory 'nodir'\n"},
      {{"a.txt/b.txt"}, 1, "mview: 'a.txt/b.txt': a part of 'a.txt' is not a directory\n"},
      {{"s*"}, 1, "mview: nothing but directories and special files matches 's*'\n"},
      {{"sub", "a.txt", "notes.txt"},
       0,
       "mview: 'sub' is a directory\nmview: 'notes.txt' does not exist\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Ran piped = RunAlone(c.args, d);
    EXPECT_EQ(piped.status, c.status);
    EXPECT_EQ(piped.err, c.err);
    EXPECT_EQ(piped.out, c.status == 0 ? "file a\n" : "");
    std::vector<std::string> render = {"--render", "text"};
    if (c.args.size() > 1 || c.args[0].find('*') != std::string::npos) {
      render.insert(render.end(), {"-o", "sub"});
    }
    render.insert(render.end(), c.args.begin(), c.args.end());
    Ran rendered = RunAlone(render, d);
    EXPECT_EQ(rendered.status, c.status);
    EXPECT_EQ(rendered.err, c.err);
  }
  // With no file named and standard input a terminal, into a pipe: name
  // the files.
  SessionOptions o = In(d, {});
  o.stdout_path = d + "/out";
  o.stderr_path = d + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 64);
  EXPECT_NE(Slurp(o.stderr_path).find("name the files"), std::string::npos);
  EXPECT_EQ(Slurp(o.stdout_path), "");
  EXPECT_EQ(s.Raw(), "");
}

// The viewer at a terminal: the same status, and the lines come after the
// terminal is restored, also when another name showed.
TEST(PipeE2e, TheViewerSaysWhatShowedNothingOnceTheTerminalIsRestored) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "file a");
  mkdir((d + "/sub").c_str(), 0755);
  {
    PtySession s(In(d, {"sub"}));
    EXPECT_EQ(s.WaitExit(), 1);
    EXPECT_TRUE(s.WaitForText("The file was NOT found.")) << s.Screen();
    EXPECT_NE(s.Screen().find("mview: 'sub' is a directory"), std::string::npos) << s.Screen();
    EXPECT_TRUE(s.ModesRestored());
  }
  {
    SessionOptions o = In(d, {"sub", "a.txt", "x*.txt"});
    o.stderr_path = d + "/err";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
    EXPECT_EQ(Slurp(o.stderr_path), "");  // nothing while the screen is shown
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(Slurp(o.stderr_path),
              "mview: 'sub' is a directory\nmview: nothing matches 'x*.txt'\n");
  }
  {
    SessionOptions o = In(d, {"--rows", "3", "a.txt"});
    o.stderr_path = d + "/err";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 64);
    EXPECT_NE(Slurp(o.stderr_path).find("--rows goes with --render --whole"), std::string::npos);
  }
}

// Standard output that is one of the files read (`mview *.txt > all.txt`
// run twice, `mview a.txt >> a.txt`) is refused, with the renderer's words,
// before anything is read or written: else the file grows with its own copy.
TEST(PipeE2e, StandardOutputThatIsAnInputIsRefused) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "A\r\n");
  WriteFile(d, "b.txt", "B\r\n");
  WriteFile(d, "defaults.qvk", std::string(58, '\x07'));
  struct Case {
    const char* command;
    const char* file;
    std::string kept;
    const char* said;
  } cases[] = {
      {"a.txt b.txt >> b.txt", "b.txt", "B\r\n", "it is the input 'b.txt'"},
      {"'*.txt' >> a.txt", "a.txt", "A\r\n", "it is the input 'a.txt'"},
      {"- < a.txt >> a.txt", "a.txt", "A\r\n", "it is standard input"},
      {"b.txt >> defaults.qvk", "defaults.qvk", std::string(58, '\x07'),
       "it is the settings file 'defaults.qvk'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string command = "cd '" + d + "' && '" + MVIEW_BINARY + "' " + c.command + " 2>err";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Slurp(d + "/" + c.file), c.kept);
    EXPECT_EQ(Slurp(d + "/err"),
              std::string("mview: will not write standard output: ") + c.said + "\n");
  }
}

}  // namespace
}  // namespace mview

namespace mview {
namespace {

// A line longer than the screen is one line into a pipe, whole: grep finds
// its tail, which the screen's next line would overwrite, and wc -l counts
// the file's lines, each ended (also a lone CR, and a last line without an
// end). --whole changes nothing there; the renderer's --whole keeps the
// screen, wrap and overwrite included.
TEST(PipeE2e, EachLineWholeSoGrepAndWcSeeTheFilesLines) {
  ScopedTempDir dir(false);
  const std::string wide = std::string(85, 'a') + "XYZ" + std::string(200, 'b');
  WriteFile(dir.path(), "wrap.txt",
            wide + "\r\nnext line\r\x02\x03" + "4mid\rbell\a here\r\nlast\x1a" + "after\r\n");
  SessionOptions o =
      In(dir.path(), {"-c", std::string("'") + MVIEW_BINARY + "' wrap.txt | grep -c XYZ >grep; '" +
                                MVIEW_BINARY + "' wrap.txt | wc -l >wc; '" + MVIEW_BINARY +
                                "' --whole wrap.txt >whole; '" + MVIEW_BINARY +
                                "' --render text --whole wrap.txt >screen"});
  o.program = "/bin/sh";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Raw(), "");
  EXPECT_EQ(Slurp(dir.path() + "/grep"), "1\n");
  EXPECT_EQ(Slurp(dir.path() + "/wc"), "5\n");
  // The 255 cut kept; a centred line at its column; a bell's cell blank.
  const std::string lines = std::string(85, 'a') + "XYZ" + std::string(167, 'b') +
                            "\nnext line\n" + std::string(37, ' ') + "mid\nbell  here\nlast\n";
  EXPECT_EQ(Slurp(dir.path() + "/whole"), lines);
  EXPECT_EQ(RunAlone({"wrap.txt"}, dir.path()).out, lines);
  // The screen: the wide line wraps onto rows 2 to 4 and line 2 overwrites
  // the start of row 2.
  const std::string screen = Slurp(dir.path() + "/screen");
  EXPECT_EQ(screen.find("XYZ"), std::string::npos) << screen;
  EXPECT_EQ(screen.rfind(std::string(80, 'a') + "\nnext line" + std::string(71, 'b') + "\n", 0),
            0u)
      << screen;

  // --rows N: the first N lines.
  EXPECT_EQ(RunAlone({"--rows", "2", "wrap.txt"}, dir.path()).out,
            lines.substr(0, lines.find("next line\n") + 10));
}

}  // namespace
}  // namespace mview

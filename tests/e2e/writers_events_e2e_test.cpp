// The writers run as a user runs them, against what happens around a
// write: two at once, signals and limits in the middle, inputs named as
// outputs, a batch past files that fail, names as long as they may be.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/e2e/writers_support.h"

namespace mview {
namespace {

// Two edits of one file at once both land: the file is locked from its
// read to its rename.
TEST(WritersE2e, TwoSetsAtOnceBothLand) {
  ScopedTempDir dir(false);
  ASSERT_EQ(RunProgram(Settings({"init", "f.qvk"}), dir.path()).status, 0);
  int lost = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string colour = std::to_string(i % 200 + 1),
                      mono = std::to_string((i + 7) % 200 + 1);
    Ran a, b;
    std::thread first([&] {
      a = RunProgram(Settings({"set", "f.qvk", "colour", "3", colour}), dir.path());
    });
    std::thread second([&] {
      b = RunProgram(Settings({"set", "f.qvk", "mono", "5", mono}), dir.path());
    });
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string bytes = ReadFile(dir.path() + "/f.qvk");
    ASSERT_EQ(bytes.size(), 58u);
    if (std::to_string(static_cast<uint8_t>(bytes[36 + 3])) != colour ||
        std::to_string(static_cast<uint8_t>(bytes[46 + 5])) != mono) {
      ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "pairs of 100 with a change lost";
  // A file that does not exist yet: the first makes it, the second changes
  // what the first made (the directory is locked while it is missing).
  lost = 0;
  for (int i = 0; i < 30; ++i) {
    unlink((dir.path() + "/new.qvk").c_str());
    Ran a, b;
    std::thread first([&] {
      a = RunProgram(Settings({"set", "new.qvk", "colour", "3", "200"}), dir.path());
    });
    std::thread second([&] {
      b = RunProgram(Settings({"set", "new.qvk", "mono", "5", "201"}), dir.path());
    });
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string bytes = ReadFile(dir.path() + "/new.qvk");
    ASSERT_EQ(bytes.size(), 58u);
    if (static_cast<uint8_t>(bytes[36 + 3]) != 200 || static_cast<uint8_t>(bytes[46 + 5]) != 201)
      ++lost;
  }
  EXPECT_EQ(lost, 0) << "pairs of 30 on a new file with a change lost";
  EXPECT_EQ(Leftover(dir.path()), "");
}

// LeakSanitizer cannot run under ptrace: a program strace runs does
// without it (the same program is leak-checked in every other test).
void NoLeakCheckUnderStrace() {
  const char* options = getenv("ASAN_OPTIONS");
  const std::string value = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
  setenv("ASAN_OPTIONS", value.c_str(), 1);
}

bool HaveStrace() { return system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") == 0; }

// Runs `argv` under strace, which sends `sig` to it as it enters its first
// fsync, the temporary file's: the signal comes while the file is being
// written. Returns the status it ended with (strace ends as its tracee).
int SignalDuringTheWrite(std::vector<std::string> argv, const std::string& dir, int sig) {
  argv.insert(argv.begin(), {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:signal=" + std::to_string(sig) + ":when=1"});
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(120);
    NoLeakCheckUnderStrace();
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Every signal whose default action ends the program, sent while the
// temporary file is being written, removes the temporary first; the old
// file stays whole.
TEST(WritersE2e, ASignalDuringTheWriteLeavesNoTemporary) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,      SIGUSR1,   SIGUSR2,
                              SIGPIPE, SIGALRM,   SIGTERM,      SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF,      SIGIO,     SIGPWR,
                              SIGSYS,  SIGRTMIN,  SIGRTMIN + 2, SIGRTMAX};
#ifndef MVIEW_SANITIZE
  // The sanitizers keep these for their own reports.
  signals.insert(signals.end(), {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV});
#endif
  for (bool render : {true, false}) {
    for (int sig : signals) {
      SCOPED_TRACE(std::string(render ? "render, " : "settings, ") + strsignal(sig));
      ScopedTempDir dir(false);
      WriteFile(dir.path(), "hi.txt", "hi\r\n");
      WriteFile(dir.path(), "out", kSixtyBytes);
      std::vector<std::string> argv =
          render ? Render({"text", "-o", "out", "hi.txt"})
                 : Settings({"set", "out", "colour", "0", "7"});
      if (render) argv[0] = std::filesystem::path(MVIEW_BINARY).parent_path() / "mview-render";
      const int status = SignalDuringTheWrite(argv, dir.path(), sig);
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"hi.txt", "out"}));
      if (render && sig == SIGPIPE) {
        // The renderer ignores SIGPIPE (a closed pipe is a failed write):
        // the write goes on to its end.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadFile(dir.path() + "/out").rfind("hi\n", 0), 0u);
        continue;
      }
      // strace ends as its tracee did.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(ReadFile(dir.path() + "/out"), kSixtyBytes);
    }
  }
}

// A batch written by several workers, killed at moments spread over its
// run: whichever thread takes the signal, no temporary is left, not even
// one another worker was making as the signal came.
TEST(WritersE2e, ABatchOfManyWorkersKilledLeavesNoTemporary) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  mkdir((d + "/in").c_str(), 0755);
  for (int i = 0; i < 400; ++i) {
    WriteFile(d + "/in", "f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\r\n");
  }
  const std::string render = std::filesystem::path(MVIEW_BINARY).parent_path() / "mview-render";
  int cut_short = 0;
  for (int run = 0; run < 15; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string out = d + "/out" + std::to_string(run);
    mkdir(out.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(d.c_str()) != 0) _exit(120);
      execl(render.c_str(), "mview-render", "--render", "png", "-j", "8", "-o", out.c_str(), "in/*",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 20 * run));
    kill(pid, run % 2 == 0 ? SIGTERM : SIGHUP);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> names = Names(out);
    EXPECT_EQ(Leftover(out), "");
    if (WIFSIGNALED(status) && names.size() < 400) ++cut_short;
  }
  EXPECT_GT(cut_short, 0) << "no run was cut short: the batch is too quick to test this";
}

// A file-size limit ends a writer by SIGXFSZ in the middle of its write:
// the temporary goes too.
TEST(WritersE2e, TheFileSizeLimitLeavesNoTemporary) {
  ScopedTempDir dir(false);
  std::string big = std::string(36, 'x') + std::string(22, '\0');
  big.resize(200000, 'z');
  WriteFile(dir.path(), "big.qvk", big);
  RunOptions options;
  options.file_size = 100000;
  Ran r = RunProgram(Settings({"set", "big.qvk", "colour", "1", "2"}), dir.path(), options);
  EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big.qvk"});
  EXPECT_EQ(ReadFile(dir.path() + "/big.qvk"), big);
}

// No render writes over what it reads; the refusal names both, and the
// rest of the batch is written.
TEST(WritersE2e, InputsAreNeverOutputs) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "A\r\n");
  WriteFile(d, "a", "B\r\n");
  WriteFile(d, "b", "C\r\n");
  std::string record(58, '\0');
  record[57] = 1;
  WriteFile(d, "defaults.qvk", record);
  ASSERT_EQ(link((d + "/b").c_str(), (d + "/b.txt").c_str()), 0);
  // One name for the output, another for the input: a link.
  ASSERT_EQ(symlink("a.txt", (d + "/via-link").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> refusals;  // lines, each naming both
    std::vector<std::string> written;   // outputs, afterwards
  } kCases[] = {
      {"a mask whose outputs are other inputs",
       {"text", "-o", ".", "*"},
       {"will not write './a.txt': it is the input 'a.txt'",
        "will not write './b.txt': it is the input 'b'"},
       {"a.txt.txt", "defaults.qvk.txt", "via-link.txt"}},
      {"a file over itself", {"text", "-o", "a.txt", "a.txt"}, {"it is the input 'a.txt'"}, {}},
      {"a file over itself through a link",
       {"text", "-o", "via-link", "a.txt"},
       {"will not write 'via-link': it is the input 'a.txt'"},
       {}},
      {"the settings file",
       {"text", "-o", "defaults.qvk", "a"},
       {"it is the settings file 'defaults.qvk'"},
       {}},
      {"the font",
       {"png", "--font", "font.psf", "-o", "font.psf", "a"},
       {"it is the font 'font.psf'"},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(d, "font.psf", std::string("\x36\x04\x00\x10", 4) + std::string(4096, '\x7e'));
    Ran r = RunProgram(Render(c.args), d);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& line : c.refusals) {
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(c.refusals.size()))
        << r.err;
    EXPECT_EQ(ReadFile(d + "/a.txt"), "A\r\n");
    EXPECT_EQ(ReadFile(d + "/a"), "B\r\n");
    EXPECT_EQ(ReadFile(d + "/b"), "C\r\n");
    EXPECT_EQ(ReadFile(d + "/defaults.qvk"), record);
    EXPECT_EQ(ReadFile(d + "/font.psf").size(), 4100u);
    for (const std::string& f : c.written) {
      EXPECT_NE(ReadFile(d + "/" + f), "") << f;
      unlink((d + "/" + f).c_str());
    }
  }
  // Standard output that is an input, through /dev/stdout or not.
  for (const char* output : {"", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const std::string command = std::string("'") + MVIEW_BINARY + "' --render text " +
                                (*output ? "-o " + std::string(output) + " " : "") +
                                "a.txt >> a.txt 2>err.txt";
    EXPECT_NE(system(("cd '" + d + "' && " + command).c_str()), 0);
    EXPECT_EQ(ReadFile(d + "/a.txt"), "A\r\n");
    EXPECT_NE(ReadFile(d + "/err.txt").find("it is the input 'a.txt'"), std::string::npos);
  }
}

// A batch goes on past a file that vanished after the listing and a file
// that cannot be read; each is one line, and the status says so.
TEST(WritersE2e, ABatchGoesOnPastFilesThatFail) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "1.txt", "one\r\n");
  WriteFile(d, "2.txt", "two\r\n");
  WriteFile(d, "3.txt", "three\r\n");
  mkdir((d + "/out").c_str(), 0755);
  // One worker, so that the files go in order; the first output's placing
  // (its link, made without a name, or its rename) is slowed, and
  // meanwhile the second file goes.
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    if (chdir(d.c_str()) != 0) _exit(120);
    NoLeakCheckUnderStrace();
    const std::string render = std::filesystem::path(MVIEW_BINARY).parent_path() / "mview-render";
    execl("/usr/bin/strace", "strace", "-f", "-o", "trace", "-e", "trace=openat,linkat,renameat2",
          "-e", "inject=linkat,renameat2:delay_enter=300000:when=1", render.c_str(), "--render",
          "text", "-j", "1", "-o", "out", "1.txt", "2.txt", "/proc/self/mem", "3.txt",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  // The first output's file made (unnamed, or its temporary).
  auto writing = [&] {
    const std::string trace = ReadFile(d + "/trace");
    return trace.find("O_TMPFILE") != std::string::npos || trace.find("\"~MV") != std::string::npos;
  };
  for (int i = 0; i < 400 && !writing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(writing()) << "the first output was never seen being written";
  unlink((d + "/2.txt").c_str());
  std::string said;
  char buffer[4096];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("cannot open '2.txt': No such file or directory"), std::string::npos) << said;
  EXPECT_NE(said.find("cannot read '/proc/self/mem'"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_EQ(ReadFile(d + "/out/1.txt.txt").rfind("one\n", 0), 0u);
  EXPECT_EQ(ReadFile(d + "/out/3.txt.txt").rfind("three\n", 0), 0u);
  EXPECT_EQ(Names(d + "/out"), (std::vector<std::string>{"1.txt.txt", "3.txt.txt"}));
}

// The temporary's name is short: an output whose name is as long as a
// name may be (255 bytes: a 251-byte input and ".txt") is written, new or
// replacing an old one.
TEST(WritersE2e, AnOutputNameAsLongAsANameMayBeIsWritten) {
  ScopedTempDir dir(false);
  const std::string input(251, 'n');
  WriteFile(dir.path(), input, "long\r\n");
  mkdir((dir.path() + "/out").c_str(), 0755);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new" : "replacing");
    Ran r = RunProgram(Render({"text", "-o", "out", input}), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.path() + "/out/" + input + ".txt").rfind("long\n", 0), 0u);
    EXPECT_EQ(Names(dir.path() + "/out"), std::vector<std::string>{input + ".txt"});
  }
}

// Standard output closed by its reader (`| head`) ends the run quietly,
// with status 0; a FIFO whose reader left is a failed write.
TEST(WritersE2e, AClosedStandardOutputEndsTheRunQuietly) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "A\r\n");
  RunOptions options;
  options.stdout_closed = true;
  Ran r = RunProgram(Render({"text", "a.txt"}), dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = RunProgram(Render({"text", "-o", "/dev/stdout", "a.txt"}), dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace mview

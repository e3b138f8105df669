// What the writing programs make of a batch's outputs, run from a shell as
// a user runs them: closed standard descriptors, outputs that reach one
// file, links in the directories of an output's path, the order of
// syncing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

struct Shelled {
  int status = -1;
  std::string out, err;
};

// Runs `command` with /bin/sh in `dir`, LC_ALL=C.UTF-8, standard output
// and error into files of the directory (unless the command redirects
// them itself).
Shelled Shell(const std::string& dir, const std::string& command) {
  const std::string script = "cd '" + dir + "' && export LC_ALL=C.UTF-8 && (" + command + ") >'" +
                             dir + "/.out' 2>'" + dir + "/.err'";
  Shelled s;
  const int status = system(script.c_str());
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  s.out = ReadFile(dir + "/.out");
  s.err = ReadFile(dir + "/.err");
  unlink((dir + "/.out").c_str());
  unlink((dir + "/.err").c_str());
  return s;
}

const std::string kMview = MVIEW_BINARY;

// With standard error closed, a message said while other outputs are being
// written goes nowhere: never into one of them (a temporary file would
// otherwise take descriptor 2). Standard input closed too changes nothing.
TEST(OutputsE2e, AClosedStandardErrorTakesNoOutput) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  mkdir((d + "/in").c_str(), 0755);
  mkdir((d + "/out").c_str(), 0755);
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteFile(d + "/in", name, "file " + std::to_string(i) + "\r\n");
    if (i % 3 == 0) {
      // Refused: its "is read-only" line is said while others are written.
      WriteFile(d + "/out", name + ".txt", "kept\n");
      chmod((d + "/out/" + name + ".txt").c_str(), 0444);
    }
  }
  for (const char* closed : {"2>&-", "2>&- <&-"}) {
    SCOPED_TRACE(closed);
    Shelled s = Shell(d, "'" + kMview + "' --render text -j 8 -o out 'in/*' " + closed);
    EXPECT_EQ(s.status, 1);
    for (int i = 0; i < kFiles; ++i) {
      const std::string text = ReadFile(d + "/out/f" + std::to_string(i) + ".txt.txt");
      if (i % 3 == 0) {
        EXPECT_EQ(text, "kept\n") << i;
      } else {
        EXPECT_EQ(text.rfind("file " + std::to_string(i) + "\n", 0), 0u) << i;
        EXPECT_EQ(text.find("mview"), std::string::npos) << i << ": " << text;
      }
    }
  }
}

// A closed standard output is still a failed write, said on standard
// error in the same words by a render and by pipe mode, status 1; a
// closed standard input reads as an empty file.
TEST(OutputsE2e, AClosedStandardOutputIsReportedAsBefore) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "A\r\n");
  const struct {
    const char* command;
    int status;
    const char* err;
  } kCases[] = {
      {"--render text a.txt >&-", 1,
       "mview: cannot write standard output: Bad file descriptor\n"},
      {"--render text -o /dev/stdout a.txt >&-", 1,
       "mview: '/dev/stdout' names descriptor 1, which is not open\n"},
      {"a.txt >&-", 1, "mview: cannot write standard output: Bad file descriptor\n"},
      {"--render text - <&-", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    Shelled s = Shell(d, "'" + kMview + "' " + c.command);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.err, c.err);
  }
}

// Both programs quote names the same way: a C1 control or a control that
// turns text around as \u{HHHH}, a byte of no character as \xHH, nothing
// raw that is not a whole character; in a locale that is not UTF-8,
// nothing outside printable ASCII.
TEST(OutputsE2e, BothProgramsQuoteNamesAlike) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  const std::string kName = "c1\xc2\x9b rtl\xe2\x80\xae raw\xff \xc3\xa9";
  const std::string kShown = "c1\\u{009B} rtl\\u{202E} raw\\xFF \xc3\xa9";
  const std::string kAscii = "c1\\xC2\\x9B rtl\\xE2\\x80\\xAE raw\\xFF \\xC3\\xA9";
  WriteFile(d, kName, "too short");
  const std::string settings = MVIEW_SETTINGS_BINARY;
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const std::string shown = std::string(locale) == "C" ? kAscii : kShown;
    const std::string env = std::string("LC_ALL=") + locale + " ";
    Shelled s = Shell(d, env + "'" + settings + "' show '" + kName + "'");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("'" + shown + "' is too short"), std::string::npos) << s.err;
    s = Shell(d, env + "'" + kMview + "' --render text 'nosuch " + kName + "'");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("'nosuch " + shown + "' does not exist"), std::string::npos) << s.err;
  }
}

// Another user's link in a sticky, world-writable directory is not
// followed where it is a directory of the output's path either, by the
// renderer or by the settings editor; the file it leads to is untouched.
TEST(OutputsE2e, AnotherUsersLinkInADirectoryOfThePathIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  mkdir((d + "/victim").c_str(), 0755);
  mkdir((d + "/sticky").c_str(), 01777);
  chmod((d + "/sticky").c_str(), 01777);
  ASSERT_EQ(symlink("../victim", (d + "/sticky/evildir").c_str()), 0);
  ASSERT_EQ(lchown((d + "/sticky/evildir").c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink("sticky/evildir", (d + "/via").c_str()), 0);  // root's own
  WriteFile(d, "a.txt", "A\r\n");
  const std::string record(58, '\0');
  const std::string settings = MVIEW_SETTINGS_BINARY;
  for (const char* path : {"sticky/evildir", "via", "sticky/evildir/../evildir"}) {
    SCOPED_TRACE(path);
    WriteFile(d + "/victim", "secret.txt", "secret");
    WriteFile(d + "/victim", "s.qvk", record);
    const std::string refusal =
        "leads through 'sticky/evildir', another user's link in the sticky directory 'sticky'; "
        "it is not followed\n";
    Shelled s = Shell(d, "'" + kMview + "' --render text -o " + path + "/secret.txt a.txt");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find(refusal), std::string::npos) << s.err;
    s = Shell(d, "'" + settings + "' set " + path + "/s.qvk colour 1 7");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find(refusal), std::string::npos) << s.err;
    s = Shell(d, "'" + settings + "' init " + path + "/new.qvk");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find(refusal), std::string::npos) << s.err;
    EXPECT_EQ(ReadFile(d + "/victim/secret.txt"), "secret");
    EXPECT_EQ(ReadFile(d + "/victim/s.qvk"), record);
    EXPECT_EQ(access((d + "/victim/new.qvk").c_str(), F_OK), -1);
  }
  // The directory's owner's link is followed.
  ASSERT_EQ(lchown((d + "/sticky/evildir").c_str(), 0, 0), 0);
  Shelled s = Shell(d, "'" + kMview + "' --render text -o sticky/evildir/secret.txt a.txt");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(ReadFile(d + "/victim/secret.txt").rfind("A\n", 0), 0u);
}

// The calls a batch makes, as strace shows them (-y: descriptors with
// their paths): a new output is put in place (linked, made without a name,
// or renamed) without an fsync of its own, a replaced one is fsynced before
// its rename, and the file system of
// the output directory is synced after the last rename and before the
// process ends.
TEST(OutputsE2e, ABatchSyncsItsFileSystemOnceAfterItsLastRename) {
  if (system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  mkdir((d + "/out").c_str(), 0755);
  std::string inputs;
  for (int i = 0; i < 40; ++i) {
    WriteFile(d, std::to_string(i) + ".txt", "file " + std::to_string(i) + "\r\n");
    inputs += " " + std::to_string(i) + ".txt";
  }
  WriteFile(d + "/out", "7.txt.txt", "old\n");  // replaced
  const std::string render = MVIEW_RENDER_BINARY;
  Shelled s = Shell(d,
                    "ASAN_OPTIONS=detect_leaks=0 strace -f -y -o trace -e "
                    "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,linkat,exit_group '" +
                        render + "' --render text -j 4 -o out" + inputs);
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string out_dir = "<" + d + "/out>";
  std::vector<std::string> lines;
  {
    const std::string trace = ReadFile(d + "/trace");
    size_t at = 0;
    for (size_t end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(trace.substr(at, end - at));
    }
  }
  // The temporary's name in a rename line: renameat2(3</d/out>, "~MV...", ...
  auto temporary_of = [](const std::string& line) {
    const size_t q = line.find("\"~MV");
    return q == std::string::npos ? std::string() : line.substr(q + 1, 8);
  };
  long last_rename = -1, synced = -1, exited = -1, fsync_of_replaced = -1;
  int renames = 0;
  std::string replaced_temporary;
  std::vector<std::string> fsynced;  // the temporaries fsynced
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // A call another thread cut in on is two lines: "<unfinished ...>",
    // then "<... renameat2 resumed>" with its result. A new output made
    // without a name is linked into place, a replaced one renamed.
    if ((line.find("rename") != std::string::npos || line.find("linkat(") != std::string::npos) &&
        (line.find(out_dir) != std::string::npos || line.find("resumed>") != std::string::npos)) {
      last_rename = static_cast<long>(i);
      if (line.find("resumed>") == std::string::npos) ++renames;
      if (line.find("\"7.txt.txt\"") != std::string::npos) replaced_temporary = temporary_of(line);
    } else if (line.find("fsync(") != std::string::npos) {
      const size_t t = line.find("/out/~MV");
      if (t != std::string::npos) fsynced.push_back(line.substr(t + 5, 8));
      if (t != std::string::npos && fsync_of_replaced < 0) fsync_of_replaced = static_cast<long>(i);
    } else if (line.find("syncfs(") != std::string::npos &&
               line.find(out_dir) != std::string::npos) {
      if (synced < 0 || synced < last_rename) synced = static_cast<long>(i);
    } else if (line.find("exit_group(") != std::string::npos) {
      exited = static_cast<long>(i);
    }
  }
  const std::string trace = ReadFile(d + "/trace");
  EXPECT_EQ(renames, 40) << trace;
  EXPECT_GT(synced, last_rename) << trace;
  EXPECT_GT(exited, synced) << trace;
  // Only the replaced output's temporary was fsynced, before its rename.
  EXPECT_EQ(fsynced, std::vector<std::string>{replaced_temporary}) << trace;
  EXPECT_EQ(ReadFile(d + "/out/7.txt.txt").rfind("file 7\n", 0), 0u);
}

// Two outputs of one batch that reach one file, through a link, are found
// before any work: the later one is refused in a line that names both,
// never written through the link, and the batch ends 1. Every -j makes the
// same files and says the same lines.
TEST(OutputsE2e, TwoOutputsThatReachOneFileAreFoundBeforeAnyWork) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  std::string inputs;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(10 + i);
    WriteFile(d, name, "file " + name + "\r\n");
    inputs += " " + name;
  }
  auto make_outputs = [&] {
    std::filesystem::remove_all(d + "/o");
    mkdir((d + "/o").c_str(), 0755);
    // f10's output leads to f11's, f14's to f15's through "..", f18's to
    // f19's through a link in a directory.
    WriteFile(d + "/o", "f11.txt", "old f11\n");
    WriteFile(d + "/o", "f15.txt", "old f15\n");
    WriteFile(d + "/o", "f19.txt", "old f19\n");
    (void)!symlink("f11.txt", (d + "/o/f10.txt").c_str());
    (void)!symlink("../o/f15.txt", (d + "/o/f14.txt").c_str());
    mkdir((d + "/o/sub").c_str(), 0755);
    (void)!symlink("../f19.txt", (d + "/o/sub/f19.txt").c_str());
    (void)!symlink("sub/f19.txt", (d + "/o/f18.txt").c_str());
  };
  const std::string expected_err =
      "mview: will not write 'o/f11.txt': it is the file the output 'o/f10.txt' is written to\n"
      "mview: will not write 'o/f15.txt': it is the file the output 'o/f14.txt' is written to\n"
      "mview: will not write 'o/f19.txt': it is the file the output 'o/f18.txt' is written to\n";
  std::string first_files;
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    make_outputs();
    Shelled s = Shell(d, "'" + kMview + "' --render text -j " + jobs + " -o o" + inputs);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, expected_err);
    EXPECT_EQ(ReadFile(d + "/o/f11.txt").rfind("file f10\n", 0), 0u);
    EXPECT_EQ(ReadFile(d + "/o/f15.txt").rfind("file f14\n", 0), 0u);
    EXPECT_EQ(ReadFile(d + "/o/f19.txt").rfind("file f18\n", 0), 0u);
    EXPECT_EQ(ReadFile(d + "/o/f12.txt").rfind("file f12\n", 0), 0u);
    std::string files;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d + "/o")) {
      names.push_back(e.path().string().substr(d.size()));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      struct stat st;
      lstat((d + name).c_str(), &st);
      files += name +
               (S_ISLNK(st.st_mode)   ? " link"
                : S_ISDIR(st.st_mode) ? " dir"
                                      : " ") +
               (S_ISREG(st.st_mode) ? ReadFile(d + name) : "") + "\n";
    }
    if (first_files.empty()) first_files = files;
    EXPECT_EQ(files, first_files);
  }
}

// The peak resident memory of `argv` run in `dir`, in KiB; -1 when it did
// not end 0.
long PeakKiB(const std::string& dir, std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// The whole file into a file goes out as its rows become final, for text,
// ANSI and HTML: memory stays flat however many rows there are, and the
// file is whole (a page's head first, its end last).
TEST(OutputsE2e, TheWholeFileIntoAFileStreams) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  constexpr size_t kRows = 1 << 19;
  WriteFile(d, "lf", std::string(kRows, '\n'));
  for (const char* format : {"text", "ansi", "html"}) {
    SCOPED_TRACE(format);
    const long peak =
        PeakKiB(d, {MVIEW_RENDER_BINARY, "--render", format, "--whole", "-o", "out", "lf"});
    ASSERT_GE(peak, 0);
#ifndef MVIEW_SANITIZE
    EXPECT_LE(peak, 16 * 1024) << "KiB at the peak";
#endif
    const std::string out = ReadFile(d + "/out");
    EXPECT_GE(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), kRows);
    if (std::string(format) == "html") {
      EXPECT_EQ(out.rfind("<!DOCTYPE html>", 0), 0u);
      EXPECT_EQ(out.substr(out.size() - 21), "</pre></body></html>\n");
    }
  }
}

}  // namespace
}  // namespace mview

// What the writing programs make of a batch's outputs, run from a shell as
// a user runs them: closed standard descriptors, outputs that reach one
// file, links in the directories of an output's path, the order of
// syncing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
// error, status 1; a closed standard input reads as an empty file.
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
       "mview: cannot write 'standard output': Bad file descriptor\n"},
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

}  // namespace
}  // namespace mview

// Hostile fonts named with --font, through the built binary with no
// terminal: each is refused at once with one line on standard error that
// names it quoted and escaped, and nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

TEST(FontE2e, HostileFontsAreRefusedAtOnceWithTheirNamesEscaped) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "file a");
  ASSERT_EQ(mkfifo((d + "/fifo.psf").c_str(), 0600), 0);
  // A pipe whose writing end the program holds too: it never ends.
  int never[2];
  ASSERT_EQ(pipe2(never, O_CLOEXEC), 0);
  const std::string pipe_name = "/dev/fd/" + std::to_string(never[0]);
  mkdir((d + "/folder.psf").c_str(), 0755);
  const struct {
    const char* name;
    std::string font;
    int keep;  // a descriptor the program inherits, or -1
    std::string message;
  } kCases[] = {
      {"a FIFO nobody writes", "fifo.psf", -1,
       "mview: the font 'fifo.psf' is not a regular file\n"},
      {"a pipe that never closes", pipe_name, never[1],
       "mview: the font '" + pipe_name + "' is not a regular file\n"},
      {"a directory", "folder.psf", -1, "mview: the font 'folder.psf' is not a regular file\n"},
      {"a name holding a title sequence", "\x1b]0;X\a", -1,
       "mview: cannot read the font '\\x1B]0;X\\x07': No such file or directory\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The program is handed both ends of the pipe.
    if (c.keep >= 0) fcntl(never[0], F_SETFD, 0);
    AloneOptions options;
    options.keep = c.keep;
    options.deadline_seconds = 10;
    Ran r = RunAlone({"--render", "png", "--font", c.font, "-o", "out.png", "a.txt"}, d, options);
    fcntl(never[0], F_SETFD, FD_CLOEXEC);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    struct stat st;
    EXPECT_NE(stat((d + "/out.png").c_str(), &st), 0);
  }
  close(never[0]);
  close(never[1]);
}

}  // namespace
}  // namespace mview

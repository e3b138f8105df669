#include "files/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace mview {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Writes through the module: the status and the line of a refusal.
struct Outcome {
  bool found;
  WriteResult result;
  std::string why;
};
Outcome Write(const std::string& path, const std::string& bytes) {
  Outcome o{false, WriteResult::kFailed, ""};
  std::optional<Destination> d = FindDestination(path, o.why);
  if (!d) return o;
  o.found = true;
  o.result = WriteDestination(*d, bytes, o.why);
  return o;
}

// What each kind of name leads to, as an unprivileged user or root.
TEST(ReplaceFileTest, EachKindOfTargetIsWrittenIntoReplacedOrRefused) {
  struct Case {
    const char* name;
    std::function<void()> make;  // makes "out" in the current directory
    bool written;
    const char* refusal;           // in the line, when refused
    std::function<void()> check;  // afterwards
  };
  const Case kCases[] = {
      {"new file", [] {}, true, "", [] { EXPECT_EQ(Read("out"), "NEW"); }},
      {"regular file, mode kept",
       [] {
         std::ofstream("out") << "old";
         chmod("out", 0640);
       },
       true, "",
       [] {
         EXPECT_EQ(Read("out"), "NEW");
         struct stat st;
         ASSERT_EQ(stat("out", &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"link written through",
       [] {
         std::filesystem::create_directory("sub");
         std::ofstream("sub/real") << "old";
         ASSERT_EQ(symlink("sub/real", "out"), 0);
       },
       true, "",
       [] {
         struct stat st;
         ASSERT_EQ(lstat("out", &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(Read("sub/real"), "NEW");
         EXPECT_EQ(Names("sub"), std::vector<std::string>{"real"});
       }},
      {"dangling link", [] { ASSERT_EQ(symlink("nowhere", "out"), 0); }, false,
       "is a link that leads nowhere",
       [] {
         struct stat st;
         EXPECT_NE(stat("nowhere", &st), 0);
       }},
      {"directory", [] { std::filesystem::create_directory("out"); }, false, "is a directory",
       nullptr},
      {"two hard links",
       [] {
         std::ofstream("out") << "old";
         ASSERT_EQ(link("out", "other"), 0);
       },
       false, "has 2 hard links", [] { EXPECT_EQ(Read("other"), "old"); }},
      {"no owner write bit",
       [] {
         std::ofstream("out") << "old";
         chmod("out", 0444);
       },
       false, "is read-only", [] { EXPECT_EQ(Read("out"), "old"); }},
      {"FIFO without a reader", [] { ASSERT_EQ(mkfifo("out", 0644), 0); }, false,
       "no process reads",
       [] {
         struct stat st;
         ASSERT_EQ(lstat("out", &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"descriptor not open", [] {}, false, "which is not open", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.make();
    const std::string target =
        std::string(c.name) == "descriptor not open" ? "/dev/fd/987" : "out";
    Outcome o = Write(target, "NEW");
    EXPECT_EQ(o.found && o.result == WriteResult::kWritten, c.written) << o.why;
    if (!c.written) {
      EXPECT_NE(o.why.find(c.refusal), std::string::npos) << o.why;
      EXPECT_EQ(o.why.find('\n'), std::string::npos) << o.why;
    }
    if (c.check) c.check();
    for (const std::string& name : Names(dir.path())) EXPECT_NE(name.substr(0, 3), "~MV");
  }
}

TEST(ReplaceFileTest, AFifoWithAReaderAndADescriptorAreWrittenInto) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Outcome o = Write("fifo", "into the FIFO");
  EXPECT_EQ(o.result, WriteResult::kWritten) << o.why;
  char buffer[64] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "into the FIFO");
  // The reader gone: a failed write of its own kind.
  close(reader);
  void (*old)(int) = signal(SIGPIPE, SIG_IGN);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Outcome to_pipe = Write("/dev/fd/" + std::to_string(pipe_fds[1]), "down the pipe");
  EXPECT_EQ(to_pipe.result, WriteResult::kWritten) << to_pipe.why;
  EXPECT_EQ(read(pipe_fds[0], buffer, sizeof buffer), 13);
  close(pipe_fds[0]);
  Outcome gone = Write("/proc/self/fd/" + std::to_string(pipe_fds[1]), "nobody");
  EXPECT_EQ(gone.result, WriteResult::kReaderGone) << gone.why;
  close(pipe_fds[1]);
  signal(SIGPIPE, old);
}

// The temporary's name is short: a final name of 255 bytes still fits.
TEST(ReplaceFileTest, TheLongestNameCanBeReplaced) {
  ScopedTempDir dir;
  const std::string name(255, 'n');
  std::ofstream(name) << "old";
  Outcome o = Write(name, "NEW");
  EXPECT_EQ(o.result, WriteResult::kWritten) << o.why;
  EXPECT_EQ(Read(name), "NEW");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
}

// A signal during the write removes the temporary, then ends the process
// by that signal; an ignored one stays ignored.
TEST(ReplaceFileTest, AnEndingSignalRemovesTheTemporaryFirst) {
  for (int sig : {SIGUSR1, SIGRTMIN + 3}) {
    ScopedTempDir dir;
    std::ofstream("out") << "old";
    pid_t pid = fork();
    if (pid == 0) {
      static int g_sig;
      g_sig = sig;
      SetWriteFunctionForTests([](int, const void*, size_t) -> ssize_t {
        raise(g_sig);
        errno = EINTR;
        return -1;
      });
      std::string why;
      std::optional<Destination> d = FindDestination("out", why);
      if (d) WriteDestination(*d, "NEW", why);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out"});
    EXPECT_EQ(Read("out"), "old");
  }
}

}  // namespace
}  // namespace mview

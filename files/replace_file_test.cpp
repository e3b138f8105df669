#include "files/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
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
    const char* refusal;          // in the line, when refused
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
    const std::string target = std::string(c.name) == "descriptor not open" ? "/dev/fd/987" : "out";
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

// An ACL as the kernel keeps it in system.posix_acl_access: version 2, then
// (tag, permissions, id) entries in order.
std::string Acl(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string bytes("\x02\x00\x00\x00", 4);
  for (const auto& e : entries) {
    const uint16_t tag = static_cast<uint16_t>(e[0]), perm = static_cast<uint16_t>(e[1]);
    bytes.append(reinterpret_cast<const char*>(&tag), 2);
    bytes.append(reinterpret_cast<const char*>(&perm), 2);
    bytes.append(reinterpret_cast<const char*>(&e[2]), 4);
  }
  return bytes;
}
constexpr uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kUndefinedId = 0xFFFFFFFF;

std::string Attribute(const std::string& path, const char* name) {
  char value[512];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<size_t>(n));
}

// The ACL and the other extended attributes come through a replacement
// whole; what the new file gets from its directory's default ACL and the
// old one lacked does not.
TEST(ReplaceFileTest, AclAndExtendedAttributesAreKeptExactly) {
  ScopedTempDir dir;
  std::ofstream("out") << "old";
  if (setxattr("out", "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user.* attributes";
  }
  const std::string acl = Acl({{kUserObj, 6, kUndefinedId},
                               {kUser, 6, 1},
                               {kGroupObj, 4, kUndefinedId},
                               {kMask, 6, kUndefinedId},
                               {kOther, 0, kUndefinedId}});
  ASSERT_EQ(setxattr("out", "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
      << std::strerror(errno);
  struct stat before;
  ASSERT_EQ(stat("out", &before), 0);
  Outcome o = Write("out", "NEW");
  ASSERT_EQ(o.result, WriteResult::kWritten) << o.why;
  EXPECT_EQ(Read("out"), "NEW");
  EXPECT_EQ(Attribute("out", "user.note"), "kept");
  EXPECT_EQ(Attribute("out", "system.posix_acl_access"), acl);
  struct stat after;
  ASSERT_EQ(stat("out", &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written over

  // A directory whose default ACL would give the new file an ACL the old
  // one did not have.
  std::filesystem::create_directory("d");
  std::ofstream("d/plain") << "old";
  chmod("d/plain", 0640);
  const std::string inherited = Acl({{kUserObj, 7, kUndefinedId},
                                     {kUser, 7, 1},
                                     {kGroupObj, 7, kUndefinedId},
                                     {kMask, 7, kUndefinedId},
                                     {kOther, 7, kUndefinedId}});
  ASSERT_EQ(setxattr("d", "system.posix_acl_default", inherited.data(), inherited.size(), 0), 0);
  o = Write("d/plain", "NEW");
  ASSERT_EQ(o.result, WriteResult::kWritten) << o.why;
  EXPECT_EQ(Attribute("d/plain", "system.posix_acl_access"), "");
  struct stat plain;
  ASSERT_EQ(stat("d/plain", &plain), 0);
  EXPECT_EQ(plain.st_mode & 07777, 0640u);
  EXPECT_EQ(Names("d"), std::vector<std::string>{"plain"});
}

// A link in a sticky, world-writable directory is followed only when the
// user or the directory's owner owns it (as the kernel's protected_symlinks
// has it); the kernel may not be set to check, so the writer checks.
TEST(ReplaceFileTest, ALinkInAStickyDirectoryOfAnotherOwnerIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  ScopedTempDir dir;
  std::ofstream("real") << "old";
  std::filesystem::create_directory("tmp");
  chmod("tmp", 01777);
  ASSERT_EQ(symlink("../real", "tmp/theirs"), 0);
  ASSERT_EQ(lchown("tmp/theirs", 65534, 65534), 0);
  Outcome o = Write("tmp/theirs", "NEW");
  EXPECT_FALSE(o.found);
  EXPECT_NE(o.why.find("is another user's link in the sticky directory 'tmp'"), std::string::npos)
      << o.why;
  EXPECT_EQ(Read("real"), "old");
  // The directory's owner's link, or one in a directory that is not sticky,
  // is followed.
  ASSERT_EQ(lchown("tmp/theirs", 0, 0), 0);
  EXPECT_EQ(Write("tmp/theirs", "NEW").result, WriteResult::kWritten);
  EXPECT_EQ(Read("real"), "NEW");
}

// Once a batch is written its directories are fsynced, each once.
TEST(ReplaceFileTest, ABatchLeavesItsDirectoriesToBeSyncedOnce) {
  ScopedTempDir dir;
  DirectorySyncs later;
  for (const char* name : {"a", "b", "c"}) {
    std::string why;
    std::optional<Destination> d = FindDestination(name, why);
    ASSERT_TRUE(d) << why;
    ASSERT_EQ(WriteDestination(*d, "x", why, &later), WriteResult::kWritten) << why;
  }
  std::string why;
  EXPECT_TRUE(later.SyncAll(why)) << why;
  EXPECT_EQ(why, "");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a", "b", "c"}));
}

// A new file has no name in its directory while it is written: the
// directory changes once, when the file is named whole (where the file
// system makes files without names); a file that appears under that name
// meanwhile is left alone.
std::vector<std::string> g_seen_while_writing;
TEST(ReplaceFileTest, ANewFileIsNamedOnlyOnceWritten) {
  ScopedTempDir dir;
  const int probe = open(".", O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "the file system of " << dir.path() << " makes no unnamed files";
  close(probe);
  SetWriteFunctionForTests([](int fd, const void* data, size_t size) -> ssize_t {
    g_seen_while_writing = Names(".");
    return write(fd, data, size);
  });
  DirectorySyncs later;
  for (DirectorySyncs* syncs : {&later, static_cast<DirectorySyncs*>(nullptr)}) {
    g_seen_while_writing = {"nothing written"};
    const std::string name = syncs != nullptr ? "batch.txt" : "alone.txt";
    std::string why;
    std::optional<Destination> d = FindDestination(name, why);
    ASSERT_TRUE(d) << why;
    ASSERT_EQ(WriteDestination(*d, "NEW", why, syncs), WriteResult::kWritten) << why;
    EXPECT_EQ(Read(name), "NEW");
    for (const std::string& seen : g_seen_while_writing) {
      EXPECT_EQ(seen.rfind("~MV", 0), std::string::npos) << seen;
    }
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"alone.txt", "batch.txt"}));
  // A name taken while the file was written.
  SetWriteFunctionForTests([](int fd, const void* data, size_t size) -> ssize_t {
    std::ofstream("taken") << "theirs";
    return write(fd, data, size);
  });
  std::string why;
  std::optional<Destination> d = FindDestination("taken", why);
  ASSERT_TRUE(d) << why;
  EXPECT_EQ(WriteDestination(*d, "NEW", why, &later), WriteResult::kFailed);
  EXPECT_EQ(why, "'taken' appeared while it was being written; it is left alone");
  EXPECT_EQ(Read("taken"), "theirs");
  SetWriteFunctionForTests(nullptr);
  EXPECT_TRUE(later.SyncAll(why)) << why;
}

}  // namespace
}  // namespace mview

#include "files/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/replace_file.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// No component of `path` is a link.
bool HoldsNoLink(const std::string& path) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    struct stat st;
    if (lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    if (end == std::string::npos) return true;
  }
}

// The walk finds what the kernel finds, by a path without links: names
// through links in every place, "..", trailing slashes, relative and
// absolute targets.
TEST(PathWalkTest, ANameLeadsWhereTheKernelSaysByAPathWithoutLinks) {
  ScopedTempDir dir;
  const std::string here = dir.path();
  std::filesystem::create_directories("a/b/c");
  std::ofstream("a/b/c/f") << "f";
  std::ofstream("top") << "t";
  ASSERT_EQ(symlink("a/b", "ab"), 0);
  ASSERT_EQ(symlink("c/f", "a/b/cf"), 0);
  ASSERT_EQ(symlink("../../top", "a/b/up"), 0);
  ASSERT_EQ(symlink((here + "/a").c_str(), "abs"), 0);
  ASSERT_EQ(symlink("ab", "ab2"), 0);
  ASSERT_EQ(symlink("cf", "a/b/cf2"), 0);
  const char* const kNames[] = {"top",       "a/b/c/f",   "ab/c/f",      "ab/cf",       "ab2/cf2",
                                "ab/up",     "abs/b/c/f", "ab/../b/c/f", "ab/c/../c/f", "./ab/./cf",
                                "a//b///cf", "ab/c/..",   "ab/",         "ab2/c/../up"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    std::string why;
    std::optional<WalkedPath> walked = WalkPath(name, why);
    ASSERT_TRUE(walked) << why;
    struct stat kernel;
    ASSERT_EQ(stat(name, &kernel), 0);
    EXPECT_TRUE(walked->exists);
    EXPECT_EQ(walked->status.st_ino, kernel.st_ino);
    EXPECT_EQ(walked->status.st_dev, kernel.st_dev);
    struct stat at_path;
    ASSERT_EQ(lstat(walked->path.c_str(), &at_path), 0) << walked->path;
    EXPECT_EQ(at_path.st_ino, kernel.st_ino) << walked->path;
    EXPECT_TRUE(HoldsNoLink(walked->path)) << walked->path;
  }
  // A new file, through a link to its directory; a dangling link.
  std::string why;
  std::optional<WalkedPath> walked = WalkPath("ab/new", why);
  ASSERT_TRUE(walked) << why;
  EXPECT_FALSE(walked->exists);
  EXPECT_EQ(walked->path, "a/b/new");
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  EXPECT_FALSE(WalkPath("dangling", why));
  EXPECT_NE(why.find("is a link that leads nowhere"), std::string::npos) << why;
  // Names that stand for descriptors, said or reached through a link.
  ASSERT_EQ(symlink("/dev/stdout", "out"), 0);
  ASSERT_EQ(symlink("/dev/fd", "fds"), 0);
  for (const char* name : {"/dev/stderr", "out", "fds/2", "/proc/self/fd/7"}) {
    walked = WalkPath(name, why);
    ASSERT_TRUE(walked) << name << ": " << why;
    EXPECT_TRUE(walked->descriptor.has_value()) << name;
  }
}

// Another user's link in a sticky, world-writable directory is not
// followed in any component of the name; the user's own or the
// directory owner's is.
TEST(PathWalkTest, AnotherUsersLinkInAStickyDirectoryIsNotFollowedAnywhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  ScopedTempDir dir;
  std::filesystem::create_directories("victim");
  std::ofstream("victim/secret.txt") << "secret";
  std::filesystem::create_directory("sticky");
  chmod("sticky", 01777);
  ASSERT_EQ(symlink("../victim", "sticky/evildir"), 0);
  ASSERT_EQ(lchown("sticky/evildir", 65534, 65534), 0);
  ASSERT_EQ(symlink("sticky", "via"), 0);  // root's, outside the sticky directory
  const struct {
    const char* name;
    const char* said;
  } kCases[] = {
      {"sticky/evildir/secret.txt",
       "'sticky/evildir/secret.txt' leads through 'sticky/evildir', another user's link in the "
       "sticky directory 'sticky'; it is not followed"},
      {"via/evildir/secret.txt", "leads through 'sticky/evildir', another user's link"},
      {"sticky/evildir/new.txt", "leads through 'sticky/evildir', another user's link"},
      {"sticky/evildir/../victim/secret.txt", "leads through 'sticky/evildir'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(FindDestination(c.name, why));
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
  std::ifstream in("victim/secret.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "secret");
  // The directory's owner's link is followed.
  ASSERT_EQ(lchown("sticky/evildir", 0, 0), 0);
  std::string why;
  std::optional<Destination> d = FindDestination("sticky/evildir/secret.txt", why);
  ASSERT_TRUE(d) << why;
  EXPECT_EQ(d->path, "victim/secret.txt");
}

// A link swapped under the walk, between an allowed one and another user's
// longer one, is refused as another user's link, never reported as a
// failure to read it.
TEST(PathWalkTest, ALinkRaceEndsInTheRefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  ScopedTempDir dir;
  std::ofstream("real") << "old";
  std::filesystem::create_directory("sticky");
  chmod("sticky", 01777);
  const std::string theirs = "../" + std::string(200, 'x');
  ASSERT_EQ(symlink("../real", "sticky/out"), 0);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done.load()) {
      if (symlink("../real", "sticky/tmp1") == 0) rename("sticky/tmp1", "sticky/out");
      if (symlink(theirs.c_str(), "sticky/tmp2") == 0 && lchown("sticky/tmp2", 65534, 65534) == 0) {
        rename("sticky/tmp2", "sticky/out");
      }
    }
  });
  int refused = 0, found = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string why;
    if (std::optional<Destination> d = FindDestination("sticky/out", why)) {
      ++found;
      EXPECT_EQ(d->path, "real");
    } else {
      ++refused;
      EXPECT_NE(why.find("is another user's link in the sticky directory"), std::string::npos)
          << why;
      if (why.find("another user's link") == std::string::npos) break;
    }
  }
  done = true;
  swapper.join();
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace mview

// Faults of the file system met while reading and searching.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/search.h"
#include "files/text_file.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

constexpr Location kOpen{0x0003, 0x0001}, kEndTest{0x0003, 0x0002}, kRead{0x0003, 0x0003};

// The number the next open would get.
int LowestFreeDescriptor() {
  int fd = dup(0);
  close(fd);
  return fd;
}

TEST(FaultsTest, NoDescriptorLeftGivesErrorFour) {
  ScopedTempDir dir;
  dir.Write("f", "x");
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor());
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int number = 0;
  try {
    TextFile file(255);
    file.Open("f", kOpen);
  } catch (const FailureStop& stop) {
    number = stop.number;
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(number, 4);
}

TEST(FaultsTest, ReadErrorGivesErrorHundredAtTheEndTest) {
  // Reading a process's memory at address 0 fails with EIO.
  TextFile file(255);
  file.Open("/proc/self/mem", kOpen);
  try {
    file.AtEnd(kEndTest);
    FAIL() << "no failure stop";
  } catch (const FailureStop& stop) {
    EXPECT_EQ(stop.number, 100);
    EXPECT_EQ(stop.where.step, kEndTest.step);
  }
}

TEST(FaultsTest, FileTruncatedWhileReadEndsEarly) {
  ScopedTempDir dir;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line of text " + std::to_string(i) + "\r\n";
  std::string path = dir.Write("f", content);
  TextFile file(255);
  file.Open("f", kOpen);
  uint8_t line[255];
  file.ReadLine(line, 255, kRead);
  ASSERT_EQ(truncate(path.c_str(), 10), 0);
  int lines = 1;
  while (!file.AtEnd(kEndTest) && lines < 100000) {
    file.ReadLine(line, 255, kRead);
    ++lines;
  }
  EXPECT_LT(lines, 20000);  // what was buffered, then the end
}

TEST(FaultsTest, FileGrowingWhileReadIsReadToItsNewEnd) {
  ScopedTempDir dir;
  std::string path = dir.Write("f", "first\r\n");
  TextFile file(255);
  file.Open("f", kOpen);
  uint8_t line[255];
  file.ReadLine(line, 255, kRead);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(write(fd, "second\r\n", 8), 8);
  close(fd);
  ASSERT_FALSE(file.AtEnd(kEndTest));
  EXPECT_EQ(file.ReadLine(line, 255, kRead), 6u);
  EXPECT_TRUE(file.AtEnd(kEndTest));
}

TEST(FaultsTest, DirectoryRemovedBetweenFindFirstAndFindNext) {
  ScopedTempDir dir;
  dir.Mkdir("sub");
  dir.Write("sub/a", "a");
  dir.Write("sub/b", "b");
  SearchRecord record;
  FindFirst("sub/*", kAnyFile, record);
  ASSERT_EQ(LastSearchError(), 0);
  EXPECT_EQ(record.name, "a");
  ASSERT_EQ(system(("rm -rf " + dir.path() + "/sub").c_str()), 0);
  FindNext(record);
  // Gone, as a search of the directory now would not find it.
  EXPECT_EQ(LastSearchError(), kNoMoreEntries);
}

TEST(FaultsTest, LongestNamesAndPathsWork) {
  ScopedTempDir dir;
  std::string name(255, 'n');
  dir.Write(name, "long name");
  SearchRecord record;
  FindFirst("n*", kAnyFile, record);
  ASSERT_EQ(LastSearchError(), 0);
  EXPECT_EQ(record.name, name);

  // A path of about 4000 characters, sixteen directories deep.
  std::string path;
  for (int i = 0; i < 16; ++i) {
    path += std::string(240, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path.size();
    path += "/";
  }
  path += "file";
  dir.Write(path, "deep\r\n");
  ASSERT_LE(path.size(), kMaxPathLength);
  TextFile file(255);
  file.Open(path, kOpen);
  uint8_t line[255];
  EXPECT_EQ(file.ReadLine(line, 255, kRead), 4u);
  FindFirst(path, kAnyFile, record);
  EXPECT_EQ(LastSearchError(), 0);
  // Past the limit the mask is cut, and its cut name matches nothing.
  FindFirst(path + std::string(200, 'x'), kAnyFile, record);
  EXPECT_NE(LastSearchError(), 0);
}

TEST(FaultsTest, SearchesHoldNoDescriptorAfterwards) {
  ScopedTempDir dir;
  for (int i = 0; i < 50; ++i) dir.Write("f" + std::to_string(i), "");
  int before = OpenDescriptors();
  for (int i = 0; i < 100; ++i) {
    SearchRecord record;
    FindFirst("*", kAnyFile, record);
    while (LastSearchError() == 0) FindNext(record);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace mview

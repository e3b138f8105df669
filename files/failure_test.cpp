#include "files/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mview {
namespace {

TEST(FailureTest, ReportHasThreeDigitsAndAHexLocation) {
  EXPECT_EQ(FailureReport(FailureStop(2, {0x0003, 0x0001})), "Runtime error 002 at 0003:0001.\r\n");
  EXPECT_EQ(FailureReport(FailureStop(100, {0x00AB, 0x0C0D})), "Runtime error 100 at 00AB:0C0D.\r\n");
}

TEST(FailureTest, ErrnoMapsToDosNumbers) {
  const std::pair<int, int> kCases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5}, {EPERM, 5},   {EISDIR, 5},       {EROFS, 5}, {EIO, 100},  {EBADF, 6},
  };
  for (auto [err, number] : kCases) EXPECT_EQ(ErrorNumberFromErrno(err), number) << err;
}

}  // namespace
}  // namespace mview

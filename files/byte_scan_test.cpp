#include "files/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace mview {
namespace {

// Every scanner against the plain loop, at every length and offset around
// the 16-byte blocks, with bytes past the end that must not be found.
TEST(ByteScanTest, ScannersAgreeWithAPlainLoop) {
  std::mt19937 random(3);
  const uint8_t kBytes[] = {'a', 0, 1, 3, 7, 8, 9, 10, 13, 26, 200};
  for (int trial = 0; trial < 3000; ++trial) {
    size_t length = random() % 70;
    std::vector<uint8_t> buffer(length + kScanPadding);
    for (uint8_t& b : buffer) b = kBytes[random() % sizeof kBytes];
    const uint8_t* begin = buffer.data();
    const uint8_t* end = begin + length;
    auto first = [&](std::initializer_list<uint8_t> set) {
      const uint8_t* p = begin;
      while (p < end && std::find(set.begin(), set.end(), *p) == set.end()) ++p;
      return p;
    };
    ASSERT_EQ(FindAnyOf(begin, end, 10, 13, 26), first({10, 13, 26}));
    ASSERT_EQ(FindAnyOfPadded(begin, end, 10, 13, 26), first({10, 13, 26}));
    ASSERT_EQ(FindStopPadded(begin, end), first({3, 7, 8}));
  }
}

}  // namespace
}  // namespace mview

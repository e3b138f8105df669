#include "files/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mview {
namespace {

using MarkFunction = void (*)(const uint8_t*, size_t, ByteSet, uint64_t*, ByteSet, uint64_t*);

std::vector<MarkFunction> Forms() {
  std::vector<MarkFunction> forms = {MarkBytesPortable, MarkBytes};
#if defined(__x86_64__)
  forms.push_back(MarkBytesSse2);
  if (__builtin_cpu_supports("avx2")) forms.push_back(MarkBytesAvx2);
#endif
  return forms;
}

// Every form of the marking, then the bit search, against a plain loop: at
// lengths and offsets around the 16-, 32- and 64-byte blocks, with marked
// bytes past the end that must not be found.
TEST(ByteScanTest, MarksAndSearchAgreeWithAPlainLoop) {
  std::mt19937 random(3);
  const uint8_t kBytes[] = {'a', 0, 1, 3, 7, 8, 9, 10, 13, 26, 200, 255};
  const ByteSet kEnds = {10, 13, 26}, kStops = {3, 7, 8};
  for (MarkFunction mark : Forms()) {
    for (int trial = 0; trial < 2000; ++trial) {
      size_t length = random() % 300;
      std::vector<uint8_t> bytes(length + kMarkBlock);
      for (uint8_t& b : bytes) b = kBytes[random() % sizeof kBytes];
      std::vector<uint64_t> ends(length / 64 + 2, ~uint64_t{0});
      std::vector<uint64_t> stops(length / 64 + 2, ~uint64_t{0});
      mark(bytes.data(), length, kEnds, ends.data(), kStops, stops.data());
      for (size_t from = 0; from <= length; from += 1 + random() % 7) {
        for (size_t limit : {from, from + (length - from) / 2, length}) {
          size_t end = from, stop = from;
          while (end < limit && !kEnds.Holds(bytes[end])) ++end;
          while (stop < limit && !kStops.Holds(bytes[stop])) ++stop;
          ASSERT_EQ(NextSetBit(ends.data(), from, limit), end) << length << " " << from;
          ASSERT_EQ(NextSetBit(stops.data(), from, limit), stop) << length << " " << from;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mview

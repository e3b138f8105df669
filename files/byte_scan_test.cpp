#include "files/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mview {
namespace {

using MarkFunction = void (*)(const uint8_t*, size_t, const ByteSet (&)[kMarkSets],
                              uint64_t* const (&)[kMarkSets]);

std::vector<MarkFunction> Forms() {
  std::vector<MarkFunction> forms = {MarkBytesPortable, MarkBytes};
#if defined(__x86_64__)
  forms.push_back(MarkBytesSse2);
  if (__builtin_cpu_supports("avx2")) forms.push_back(MarkBytesAvx2);
#endif
  return forms;
}

// Every form of the marking, then the bit search, count and pair test,
// against a plain loop: at lengths and offsets around the 16-, 32- and
// 64-byte blocks, with marked bytes past the end that must not be found.
TEST(ByteScanTest, MarksAndSearchAgreeWithAPlainLoop) {
  std::mt19937 random(3);
  const uint8_t kBytes[] = {'a', 0, 1, 3, 7, 8, 9, 10, 13, 26, 200, 255};
  const ByteSet kSets[kMarkSets] = {ByteSet(10, 13, 26), ByteSet(3, 7, 8), ByteSet(200)};
  for (MarkFunction mark : Forms()) {
    for (int trial = 0; trial < 2000; ++trial) {
      size_t length = random() % 300;
      std::vector<uint8_t> bytes(length + kMarkBlock);
      for (uint8_t& b : bytes) b = kBytes[random() % sizeof kBytes];
      std::vector<uint64_t> bits[kMarkSets];
      for (auto& set_bits : bits) set_bits.assign(length / 64 + 2, ~uint64_t{0});
      uint64_t* const outputs[kMarkSets] = {bits[0].data(), bits[1].data(), bits[2].data()};
      mark(bytes.data(), length, kSets, outputs);
      for (size_t set = 0; set < kMarkSets; ++set) {
        for (size_t from = 0; from <= length; from += 1 + random() % 7) {
          for (size_t limit : {from, from + (length - from) / 2, length}) {
            size_t found = from;
            while (found < limit && !kSets[set].Holds(bytes[found])) ++found;
            ASSERT_EQ(NextSetBit(bits[set].data(), from, limit), found) << length << " " << from;
          }
          size_t to = from + random() % (length - from + 1);
          size_t count = 0;
          bool adjacent = false;
          for (size_t i = from; i < to; ++i) {
            count += kSets[set].Holds(bytes[i]);
            adjacent |= i + 1 < to && kSets[set].Holds(bytes[i]) && kSets[set].Holds(bytes[i + 1]);
          }
          ASSERT_EQ(CountBitsBetweenPortable(bits[set].data(), from, to), count)
              << from << " " << to;
          ASSERT_EQ(CountBitsBetween(bits[set].data(), from, to), count) << from << " " << to;
#if defined(__x86_64__)
          if (__builtin_cpu_supports("popcnt")) {
            ASSERT_EQ(CountBitsBetweenPopcnt(bits[set].data(), from, to), count);
          }
#endif
          ASSERT_EQ(AnyAdjacentBits(bits[set].data(), from, to), adjacent) << from << " " << to;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mview

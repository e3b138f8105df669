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

// Every form of the pair marking against a plain loop, on bytes thick and
// thin with the pair's two values, where pairs cross the 64-byte words.
TEST(ByteScanTest, PairsAreMarkedWhereTheSecondFollowsTheFirst) {
  using PairFunction =
      void (*)(const uint8_t*, size_t, uint8_t, uint8_t, const uint64_t*, uint64_t*);
  std::vector<PairFunction> forms = {MarkPairsPortable, MarkPairs};
#if defined(__x86_64__)
  forms.push_back(MarkPairsSse2);
#endif
  std::mt19937 random(5);
  const uint8_t kBytes[] = {13, 10, 13, 10, 'a', 26, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  const ByteSet kSets[kMarkSets] = {ByteSet(10, 13, 26), ByteSet(3), ByteSet(3)};
  for (PairFunction mark : forms) {
    for (int trial = 0; trial < 2000; ++trial) {
      size_t length = random() % 300;
      std::vector<uint8_t> bytes(length + kMarkBlock);
      // Only CR and LF; or they and others; or a few among text.
      const size_t kinds = trial % 3 == 0 ? 2 : trial % 3 == 1 ? 6 : sizeof kBytes;
      for (uint8_t& b : bytes) b = kBytes[random() % kinds];
      std::vector<uint64_t> bits[kMarkSets];
      for (auto& set_bits : bits) set_bits.assign(length / 64 + 2, 0);
      uint64_t* const outputs[kMarkSets] = {bits[0].data(), bits[1].data(), bits[2].data()};
      MarkBytes(bytes.data(), length, kSets, outputs);
      std::vector<uint64_t> pairs(length / 64 + 2, ~uint64_t{0});
      mark(bytes.data(), length, 13, 10, bits[0].data(), pairs.data());
      for (size_t i = 0; i < length; ++i) {
        bool pair = i > 0 && bytes[i - 1] == 13 && bytes[i] == 10;
        ASSERT_EQ((pairs[i / 64] >> (i % 64) & 1) != 0, pair) << length << " " << i;
      }
    }
  }
}

TEST(ByteScanTest, BytesEqualToAValueAreMarked) {
  std::mt19937 random(4);
  for (int trial = 0; trial < 500; ++trial) {
    uint8_t block[64];
    for (uint8_t& b : block) b = static_cast<uint8_t>(random() % 4);
    uint64_t want = 0;
    for (int i = 0; i < 64; ++i) want |= uint64_t{block[i] == 2} << i;
    ASSERT_EQ(BytesEqualTo(block, 2), want);
  }
}

// Every form of the gathering against a plain loop, on masks thick and thin.
TEST(ByteScanTest, MarkedBytesAreGatheredInOrder) {
  using GatherFunction = size_t (*)(uint8_t*, const uint8_t*, uint64_t);
  std::vector<GatherFunction> forms = {GatherMarkedPortable, GatherMarked};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) forms.push_back(GatherMarkedSsse3);
#endif
  std::mt19937_64 random(9);
  for (GatherFunction gather : forms) {
    for (int trial = 0; trial < 3000; ++trial) {
      uint8_t block[64];
      for (uint8_t& b : block) b = static_cast<uint8_t>(random());
      uint64_t mask = random();
      if (trial % 3 == 1) mask &= random() & random();  // thin
      if (trial % 3 == 2) mask |= random() | random();  // thick
      if (trial == 0) mask = 0;
      if (trial == 1) mask = ~uint64_t{0};
      std::vector<uint8_t> want;
      for (int i = 0; i < 64; ++i) {
        if ((mask >> i & 1) != 0) want.push_back(block[i]);
      }
      uint8_t out[72];
      const size_t n = gather(out, block, mask);
      ASSERT_EQ(std::vector<uint8_t>(out, out + n), want) << std::hex << mask;
    }
  }
}

}  // namespace
}  // namespace mview

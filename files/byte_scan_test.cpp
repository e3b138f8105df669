#include "files/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "tests/support/plain_marks.h"

namespace mview {
namespace {

// Whether a form can run here; if not, the test says which is not run.
bool Runs(bool has, const char* form, const char* instructions) {
  if (!has) std::printf("%s is not run: this processor has no %s\n", form, instructions);
  return has;
}

using MarkLinesFunction = size_t (*)(const uint8_t*, size_t, ByteSet, ByteSet, bool,
                                     const LineMarks&);

// Every form of the line marking against a plain loop: sets of small
// values (the AVX2 form looks them up in one table) and of any values, among
// bytes that share a nibble with CR, LF, 26 or a set's value without being
// one; lengths around the blocks, with a CR before or not, and a byte 26 or
// more, or none, or one only past the end.
TEST(ByteScanTest, LineMarksAgreeWithAPlainLoop) {
  std::vector<MarkLinesFunction> forms = {MarkLinesPortable, MarkLines};
#if defined(__x86_64__)
  forms.push_back(MarkLinesSse2);
  if (Runs(ThisCpu().avx2, "MarkLinesAvx2", "AVX2")) forms.push_back(MarkLinesAvx2);
  if (Runs(ThisCpu().avx512bw, "MarkLinesAvx512", "AVX-512 BW")) forms.push_back(MarkLinesAvx512);
#endif
  const uint8_t kBytes[] = {'a',  0,    2,    3,    7,    8,    10,   13,   0x1a, 0x0d, 0x7a, 0x7d,
                            0x83, 0x8a, 0x8d, 0x9a, 0xf3, 0xfa, 0xfd, 0x12, 0x13, 0x17, 0x70, 255};
  const ByteSet kSetPairs[][2] = {
      {ByteSet(3, 7, 8), ByteSet(3, 2)},  // the format's
      {ByteSet(0), ByteSet(0)},
      {ByteSet(15, 13), ByteSet(10)},
      {ByteSet(3, 0x13), ByteSet(2)},  // a value of 16 or more
      {ByteSet(0x83, 0xfd, 0x7a), ByteSet(255, 0)},
  };
  std::mt19937 random(11);
  for (const auto& sets : kSetPairs) {
    for (MarkLinesFunction mark : forms) {
      for (int trial = 0; trial < 400; ++trial) {
        const size_t length = random() % 260;
        std::vector<uint8_t> bytes(length + kMarkBlock);
        const int ends = trial % 4;  // 26s: none, any, or only past the end
        for (uint8_t& b : bytes) {
          b = kBytes[random() % sizeof kBytes];
          if (ends != 1 && b == 26) b = 'a';
        }
        if (ends == 2 && length > 0) bytes[random() % length] = 26;
        if (ends == 3) bytes[length + random() % kMarkBlock] = 26;
        const bool cr_before = random() % 2 != 0;
        std::vector<uint64_t> bits[4];
        for (auto& b : bits) b.assign(length / 64 + 2, 0x5555555555555555u);
        const LineMarks marks{bits[0].data(), bits[1].data(), bits[2].data(), bits[3].data()};
        const size_t file_end = mark(bytes.data(), length, sets[0], sets[1], cr_before, marks);
        size_t want_end = 0;
        while (want_end < length && bytes[want_end] != 26) ++want_end;
        ASSERT_EQ(file_end, want_end) << length;
        for (size_t i = 0; i < length; ++i) {
          const uint8_t byte = bytes[i];
          const bool after_cr = i == 0 ? cr_before : bytes[i - 1] == 13;
          const bool want[4] = {byte == 13 || byte == 10 || i == want_end, byte == 10 && after_cr,
                                sets[0].Holds(byte), sets[1].Holds(byte)};
          for (int m = 0; m < 4; ++m) {
            ASSERT_EQ((bits[m][i / 64] >> (i % 64) & 1) != 0, want[m])
                << "mark " << m << " byte " << int{byte} << " at " << i << " of " << length;
          }
        }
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
  if (Runs(ThisCpu().ssse3, "GatherMarkedSsse3", "SSSE3")) forms.push_back(GatherMarkedSsse3);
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

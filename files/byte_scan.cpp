#include "files/byte_scan.h"

#include "common/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mview {

void MarkBytesPortable(const uint8_t* bytes, size_t n, const ByteSet (&sets)[kMarkSets],
                       uint64_t* const (&bits)[kMarkSets]) {
  for (size_t base = 0; base < n; base += kMarkBlock) {
    for (size_t set = 0; set < kMarkSets; ++set) {
      uint64_t in_set = 0;
      for (size_t i = 0; i < kMarkBlock; ++i) {
        in_set |= uint64_t{sets[set].Holds(bytes[base + i])} << i;
      }
      bits[set][base / 64] = in_set;
    }
  }
}

#if defined(__x86_64__)
namespace {

// A set's values, each once: a set of one value costs one comparison.
struct DistinctValues {
  uint8_t value[3];
  int count;
};

DistinctValues Distinct(ByteSet set) {
  DistinctValues d{{set.a, set.b, set.c}, 1};
  if (set.b != set.a) d.value[d.count++] = set.b;
  if (set.c != set.a && set.c != set.b) d.value[d.count++] = set.c;
  return d;
}

// SSE2 is part of every x86-64 processor.
uint64_t Mask16(__m128i v, const __m128i (&values)[3], int count) {
  __m128i hit = _mm_cmpeq_epi8(v, values[0]);
  if (count > 1) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, values[1]));
  if (count > 2) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, values[2]));
  return static_cast<uint16_t>(_mm_movemask_epi8(hit));
}

MVIEW_FORM_AVX2 uint64_t Mask32(__m256i v, const __m256i (&values)[3], int count) {
  __m256i hit = _mm256_cmpeq_epi8(v, values[0]);
  if (count > 1) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, values[1]));
  if (count > 2) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, values[2]));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

}  // namespace

void MarkBytesSse2(const uint8_t* bytes, size_t n, const ByteSet (&sets)[kMarkSets],
                   uint64_t* const (&bits)[kMarkSets]) {
  __m128i values[kMarkSets][3];
  int counts[kMarkSets];
  for (size_t set = 0; set < kMarkSets; ++set) {
    DistinctValues d = Distinct(sets[set]);
    counts[set] = d.count;
    for (int i = 0; i < 3; ++i) values[set][i] = _mm_set1_epi8(static_cast<char>(d.value[i]));
  }
  for (size_t base = 0; base < n; base += kMarkBlock) {
    __m128i v[4];
    for (int part = 0; part < 4; ++part) {
      v[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + 16 * part));
    }
    for (size_t set = 0; set < kMarkSets; ++set) {
      uint64_t in_set = 0;
      for (int part = 0; part < 4; ++part) {
        in_set |= Mask16(v[part], values[set], counts[set]) << (16 * part);
      }
      bits[set][base / 64] = in_set;
    }
  }
}

MVIEW_FORM_AVX2 void MarkBytesAvx2(const uint8_t* bytes, size_t n,
                                                   const ByteSet (&sets)[kMarkSets],
                                                   uint64_t* const (&bits)[kMarkSets]) {
  __m256i values[kMarkSets][3];
  int counts[kMarkSets];
  for (size_t set = 0; set < kMarkSets; ++set) {
    DistinctValues d = Distinct(sets[set]);
    counts[set] = d.count;
    for (int i = 0; i < 3; ++i) values[set][i] = _mm256_set1_epi8(static_cast<char>(d.value[i]));
  }
  for (size_t base = 0; base < n; base += kMarkBlock) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base + 32));
    for (size_t set = 0; set < kMarkSets; ++set) {
      bits[set][base / 64] =
          Mask32(low, values[set], counts[set]) | Mask32(high, values[set], counts[set]) << 32;
    }
  }
}

#endif

namespace {

// The words holding bits [from, to), to != from, and masks for the first
// and the last of them.
struct WordRange {
  size_t first, last;
  uint64_t first_mask, last_mask;
};

WordRange WordsBetween(size_t from, size_t to) {
  return {from / 64, (to - 1) / 64, ~uint64_t{0} << (from % 64),
          ~uint64_t{0} >> (63 - (to - 1) % 64)};
}

template <typename Count>
size_t CountBitsWith(const uint64_t* bits, size_t from, size_t to, Count count) {
  if (from >= to) return 0;
  const WordRange range = WordsBetween(from, to);
  if (range.first == range.last)
    return count(bits[range.first] & range.first_mask & range.last_mask);
  size_t n =
      count(bits[range.first] & range.first_mask) + count(bits[range.last] & range.last_mask);
  for (size_t word = range.first + 1; word < range.last; ++word) n += count(bits[word]);
  return n;
}

// The bit count of a word without the processor's instruction for it: sums
// of 2, 4 and 8 bits, then of the 8 bytes.
size_t CountWordBits(uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555u;
  word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<size_t>((word * 0x0101010101010101u) >> 56);
}

}  // namespace

size_t CountBitsBetweenPortable(const uint64_t* bits, size_t from, size_t to) {
  return CountBitsWith(bits, from, to, CountWordBits);
}

#if defined(__x86_64__)
MVIEW_FORM_POPCNT size_t CountBitsBetweenPopcnt(const uint64_t* bits, size_t from,
                                                                size_t to) {
  return CountBitsWith(bits, from, to, [](uint64_t word) {
    return static_cast<size_t>(__builtin_popcountll(word));
  });
}
#endif

size_t CountBitsBetween(const uint64_t* bits, size_t from, size_t to) {
#if defined(__x86_64__)
  static const auto form = ThisCpu().popcnt ? CountBitsBetweenPopcnt : CountBitsBetweenPortable;
#else
  static const auto form = CountBitsBetweenPortable;
#endif
  return form(bits, from, to);
}

size_t GatherMarkedPortable(uint8_t* out, const uint8_t* block, uint64_t mask) {
  size_t n = 0;
  for (; mask != 0; mask &= mask - 1) out[n++] = block[__builtin_ctzll(mask)];
  return n;
}

#if defined(__x86_64__)
namespace {

// For each mask of 8 bytes, where its set bits lie, in order: the shuffle
// that moves those bytes to the front.
struct GatherTable {
  alignas(8) uint8_t shuffle[256][8];
  uint8_t count[256];
  GatherTable() {
    for (int mask = 0; mask < 256; ++mask) {
      int n = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((mask >> bit & 1) != 0) shuffle[mask][n++] = static_cast<uint8_t>(bit);
      }
      count[mask] = static_cast<uint8_t>(n);
      for (int rest = n; rest < 8; ++rest) shuffle[mask][rest] = 0x80;  // a zero byte
    }
  }
};

const GatherTable kGatherTable;

}  // namespace

MVIEW_FORM_SSSE3 size_t GatherMarkedSsse3(uint8_t* out, const uint8_t* block,
                                                          uint64_t mask) {
  size_t n = 0;
  for (int group = 0; group < 8; ++group) {
    const unsigned bits = static_cast<unsigned>(mask >> (8 * group)) & 0xFF;
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * group));
    const __m128i shuffle =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kGatherTable.shuffle[bits]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(bytes, shuffle));
    n += kGatherTable.count[bits];
  }
  return n;
}
#endif

GatherFunction BestGatherMarked() {
#if defined(__x86_64__)
  static const GatherFunction form = ThisCpu().ssse3 ? GatherMarkedSsse3 : GatherMarkedPortable;
#else
  static const GatherFunction form = GatherMarkedPortable;
#endif
  return form;
}

size_t GatherMarked(uint8_t* out, const uint8_t* block, uint64_t mask) {
  static const GatherFunction form = BestGatherMarked();
  return form(out, block, mask);
}

namespace {

using MarkFunction = void (*)(const uint8_t*, size_t, const ByteSet (&)[kMarkSets],
                              uint64_t* const (&)[kMarkSets]);

// The widest form this processor runs, chosen once.
MarkFunction ChooseMarkBytes() {
#if defined(__x86_64__)
  return ThisCpu().avx2 ? MarkBytesAvx2 : MarkBytesSse2;
#else
  return MarkBytesPortable;
#endif
}

}  // namespace

void MarkBytes(const uint8_t* bytes, size_t n, const ByteSet (&sets)[kMarkSets],
               uint64_t* const (&bits)[kMarkSets]) {
  static const MarkFunction chosen = ChooseMarkBytes();
  chosen(bytes, n, sets, bits);
}

}  // namespace mview

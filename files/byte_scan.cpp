#include "files/byte_scan.h"

#include <cstring>
#include <initializer_list>

#include "common/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mview {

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

#endif

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kEndOfFile = 26;

// One 64-byte block's marks stored as word `w`, from its CR, LF and set
// bits; gives its last CR bit, which the next block's first LF follows.
inline uint64_t StoreLineMarks(const LineMarks& marks, size_t w, uint64_t cr, uint64_t lf,
                               uint64_t first, uint64_t second, uint64_t cr_before) {
  marks.breaks[w] = cr | lf;
  marks.lf_of_crlf[w] = lf & (cr << 1 | cr_before);
  marks.first[w] = first;
  marks.second[w] = second;
  return cr >> 63;
}

// The first byte 26 of bytes[0, n), added to the breaks; or n. The forms
// call it only when a block may hold one, once for a buffer.
size_t MarkFileEnd(const uint8_t* bytes, size_t n, const LineMarks& marks) {
  const void* found = std::memchr(bytes, kEndOfFile, n);
  if (found == nullptr) return n;
  const auto at = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
  marks.breaks[at / 64] |= uint64_t{1} << (at % 64);
  return at;
}

}  // namespace

size_t MarkLinesPortable(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second,
                         bool cr_before, const LineMarks& marks) {
  uint64_t carry = cr_before ? 1 : 0;
  bool file_end = false;
  for (size_t base = 0; base < n; base += kMarkBlock) {
    uint64_t cr = 0, lf = 0, f = 0, s = 0;
    for (size_t i = 0; i < kMarkBlock; ++i) {
      const uint8_t byte = bytes[base + i];
      cr |= uint64_t{byte == kCr} << i;
      lf |= uint64_t{byte == kLf} << i;
      f |= uint64_t{first.Holds(byte)} << i;
      s |= uint64_t{second.Holds(byte)} << i;
      file_end = file_end || byte == kEndOfFile;
    }
    carry = StoreLineMarks(marks, base / 64, cr, lf, f, s, carry);
  }
  return file_end ? MarkFileEnd(bytes, n, marks) : n;
}

#if defined(__x86_64__)
size_t MarkLinesSse2(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second, bool cr_before,
                     const LineMarks& marks) {
  const DistinctValues df = Distinct(first), ds = Distinct(second);
  __m128i fv[3], sv[3];
  for (int i = 0; i < 3; ++i) {
    fv[i] = _mm_set1_epi8(static_cast<char>(df.value[i]));
    sv[i] = _mm_set1_epi8(static_cast<char>(ds.value[i]));
  }
  const __m128i cr_v = _mm_set1_epi8(kCr), lf_v = _mm_set1_epi8(kLf);
  const __m128i end_v = _mm_set1_epi8(kEndOfFile);
  __m128i file_end = _mm_setzero_si128();
  uint64_t carry = cr_before ? 1 : 0;
  for (size_t base = 0; base < n; base += kMarkBlock) {
    uint64_t cr = 0, lf = 0, f = 0, s = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + 16 * part));
      const int shift = 16 * part;
      cr |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_v)))} << shift;
      lf |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)))} << shift;
      f |= Mask16(v, fv, df.count) << shift;
      s |= Mask16(v, sv, ds.count) << shift;
      file_end = _mm_or_si128(file_end, _mm_cmpeq_epi8(v, end_v));
    }
    carry = StoreLineMarks(marks, base / 64, cr, lf, f, s, carry);
  }
  return _mm_movemask_epi8(file_end) != 0 ? MarkFileEnd(bytes, n, marks) : n;
}

namespace {

// When every value of both sets is below 16, as a marked-up file's are,
// one table lookup gives each byte all four of its marks: the byte, raised
// by 0x70 without going past 255, picks an entry of a table of 16 by its
// low nibble, and a byte of 16 or more reaches 0x80 or beyond, which the
// lookup takes for a zero. An entry's bits: 7 CR, 6 LF, 5 the first set, 4
// the second. Each comes to bit 7 in turn (the byte added to itself) for
// the byte-mask instruction, which reads bit 7.
//   sets {3, 7, 8} {3, 2}:  bytes  a  <  /  E  C  1    (E byte 3, C byte 2)
//                           entry  00 80 40 30 10 00
bool LowTableFor(ByteSet first, ByteSet second, uint8_t (&table)[16]) {
  for (uint8_t v : {first.a, first.b, first.c, second.a, second.b, second.c}) {
    if (v >= 16) return false;
  }
  for (int x = 0; x < 16; ++x) {
    const auto byte = static_cast<uint8_t>(x);
    table[x] = static_cast<uint8_t>((byte == kCr) << 7 | (byte == kLf) << 6 |
                                    first.Holds(byte) << 5 | second.Holds(byte) << 4);
  }
  return true;
}

// The byte mask of bit 7 of each byte of 32.
MVIEW_FORM_AVX2 inline uint64_t Bit7Mask(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

}  // namespace

namespace {

// The four marks of the 64-byte block at `block` from the table's entries
// (LowTableFor()), stored as word `w`; gives the block's last CR bit.
[[gnu::always_inline]] MVIEW_FORM_AVX2 inline uint64_t MarkBlockAvx2(
    const uint8_t* block, __m256i table, __m256i raise, __m256i end_v, __m256i& file_end,
    const LineMarks& marks, size_t w, uint64_t carry) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  __m256i ea = _mm256_shuffle_epi8(table, _mm256_adds_epu8(a, raise));
  __m256i eb = _mm256_shuffle_epi8(table, _mm256_adds_epu8(b, raise));
  const uint64_t cr = Bit7Mask(ea) | Bit7Mask(eb) << 32;
  ea = _mm256_add_epi8(ea, ea);
  eb = _mm256_add_epi8(eb, eb);
  const uint64_t lf = Bit7Mask(ea) | Bit7Mask(eb) << 32;
  ea = _mm256_add_epi8(ea, ea);
  eb = _mm256_add_epi8(eb, eb);
  const uint64_t f = Bit7Mask(ea) | Bit7Mask(eb) << 32;
  ea = _mm256_add_epi8(ea, ea);
  eb = _mm256_add_epi8(eb, eb);
  const uint64_t s = Bit7Mask(ea) | Bit7Mask(eb) << 32;
  file_end = _mm256_or_si256(
      file_end, _mm256_or_si256(_mm256_cmpeq_epi8(a, end_v), _mm256_cmpeq_epi8(b, end_v)));
  return StoreLineMarks(marks, w, cr, lf, f, s, carry);
}

MVIEW_FORM_AVX512 inline uint64_t Mask64(__m512i v, const __m512i (&values)[3], int count) {
  uint64_t hit = _mm512_cmpeq_epi8_mask(v, values[0]);
  if (count > 1) hit |= _mm512_cmpeq_epi8_mask(v, values[1]);
  if (count > 2) hit |= _mm512_cmpeq_epi8_mask(v, values[2]);
  return hit;
}

}  // namespace

MVIEW_FORM_AVX2 size_t MarkLinesAvx2(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second,
                                     bool cr_before, const LineMarks& marks) {
  const __m256i end_v = _mm256_set1_epi8(kEndOfFile);
  __m256i file_end = _mm256_setzero_si256();
  uint64_t carry = cr_before ? 1 : 0;
  alignas(16) uint8_t entries[16];
  if (LowTableFor(first, second, entries)) {
    const __m256i table =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
    const __m256i raise = _mm256_set1_epi8(0x70);
    // Two blocks a turn, then the last one if it is left.
    const size_t blocks = (n + kMarkBlock - 1) / kMarkBlock;
    size_t w = 0;
    for (; w + 2 <= blocks; w += 2) {
      carry = MarkBlockAvx2(bytes + w * 64, table, raise, end_v, file_end, marks, w, carry);
      carry = MarkBlockAvx2(bytes + w * 64 + 64, table, raise, end_v, file_end, marks, w + 1, carry);
    }
    if (w < blocks) MarkBlockAvx2(bytes + w * 64, table, raise, end_v, file_end, marks, w, carry);
  } else {
    // Otherwise each value compared in turn.
    const DistinctValues df = Distinct(first), ds = Distinct(second);
    __m256i fv[3], sv[3];
    for (int i = 0; i < 3; ++i) {
      fv[i] = _mm256_set1_epi8(static_cast<char>(df.value[i]));
      sv[i] = _mm256_set1_epi8(static_cast<char>(ds.value[i]));
    }
    const __m256i cr_v = _mm256_set1_epi8(kCr), lf_v = _mm256_set1_epi8(kLf);
    for (size_t base = 0; base < n; base += kMarkBlock) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base + 32));
      const uint64_t cr =
          Bit7Mask(_mm256_cmpeq_epi8(a, cr_v)) | Bit7Mask(_mm256_cmpeq_epi8(b, cr_v)) << 32;
      const uint64_t lf =
          Bit7Mask(_mm256_cmpeq_epi8(a, lf_v)) | Bit7Mask(_mm256_cmpeq_epi8(b, lf_v)) << 32;
      const uint64_t f = Mask32(a, fv, df.count) | Mask32(b, fv, df.count) << 32;
      const uint64_t s = Mask32(a, sv, ds.count) | Mask32(b, sv, ds.count) << 32;
      carry = StoreLineMarks(marks, base / 64, cr, lf, f, s, carry);
      file_end = _mm256_or_si256(
          file_end, _mm256_or_si256(_mm256_cmpeq_epi8(a, end_v), _mm256_cmpeq_epi8(b, end_v)));
    }
  }
  return _mm256_testz_si256(file_end, file_end) ? n : MarkFileEnd(bytes, n, marks);
}

// The AVX2 form with a block in one register: the table's entry bits (or
// the values, compared) tested straight into 64-bit masks, none gathered
// from two halves.
MVIEW_FORM_AVX512 size_t MarkLinesAvx512(const uint8_t* bytes, size_t n, ByteSet first,
                                         ByteSet second, bool cr_before, const LineMarks& marks) {
  if (n == 0) return 0;  // no block to read, as in the other forms
  const __m512i end_v = _mm512_set1_epi8(kEndOfFile);
  uint64_t file_end = 0;
  uint64_t carry = cr_before ? 1 : 0;
  alignas(16) uint8_t entries[16];
  if (LowTableFor(first, second, entries)) {
    alignas(64) uint8_t tables[64];  // the table in each 16-byte lane
    for (size_t i = 0; i < 64; ++i) tables[i] = entries[i % 16];
    const __m512i table = _mm512_load_si512(tables);
    const __m512i raise = _mm512_set1_epi8(0x70);
    const __m512i cr_bit = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i lf_bit = _mm512_set1_epi8(0x40);
    const __m512i f_bit = _mm512_set1_epi8(0x20);
    const __m512i s_bit = _mm512_set1_epi8(0x10);
    const __m512i cr_v = _mm512_set1_epi8(kCr);
    // The first block takes its CR before from `cr_before`; every later one
    // from the byte before it, loaded with the block a byte back, so that
    // the marks never leave the mask registers and no block waits for the
    // one before.
    {
      const __m512i v = _mm512_loadu_si512(bytes);
      const __m512i e = _mm512_shuffle_epi8(table, _mm512_adds_epu8(v, raise));
      StoreLineMarks(marks, 0, _mm512_test_epi8_mask(e, cr_bit), _mm512_test_epi8_mask(e, lf_bit),
                     _mm512_test_epi8_mask(e, f_bit), _mm512_test_epi8_mask(e, s_bit), carry);
      file_end |= _mm512_cmpeq_epi8_mask(v, end_v);
    }
    __mmask64 ends = 0;
    for (size_t base = kMarkBlock; base < n; base += kMarkBlock) {
      const __m512i v = _mm512_loadu_si512(bytes + base);
      const __m512i before = _mm512_loadu_si512(bytes + base - 1);
      const __m512i e = _mm512_shuffle_epi8(table, _mm512_adds_epu8(v, raise));
      const __mmask64 lf = _mm512_test_epi8_mask(e, lf_bit);
      const size_t w = base / 64;
      _store_mask64(reinterpret_cast<__mmask64*>(marks.breaks + w),
                    _kor_mask64(_mm512_test_epi8_mask(e, cr_bit), lf));
      _store_mask64(reinterpret_cast<__mmask64*>(marks.lf_of_crlf + w),
                    _mm512_mask_cmpeq_epi8_mask(lf, before, cr_v));
      _store_mask64(reinterpret_cast<__mmask64*>(marks.first + w), _mm512_test_epi8_mask(e, f_bit));
      _store_mask64(reinterpret_cast<__mmask64*>(marks.second + w), _mm512_test_epi8_mask(e, s_bit));
      ends = _kor_mask64(ends, _mm512_cmpeq_epi8_mask(v, end_v));
    }
    file_end |= _cvtmask64_u64(ends);
  } else {
    const DistinctValues df = Distinct(first), ds = Distinct(second);
    __m512i fv[3], sv[3];
    for (int i = 0; i < 3; ++i) {
      fv[i] = _mm512_set1_epi8(static_cast<char>(df.value[i]));
      sv[i] = _mm512_set1_epi8(static_cast<char>(ds.value[i]));
    }
    const __m512i cr_v = _mm512_set1_epi8(kCr), lf_v = _mm512_set1_epi8(kLf);
    for (size_t base = 0; base < n; base += kMarkBlock) {
      const __m512i v = _mm512_loadu_si512(bytes + base);
      carry = StoreLineMarks(marks, base / 64, _mm512_cmpeq_epi8_mask(v, cr_v),
                             _mm512_cmpeq_epi8_mask(v, lf_v), Mask64(v, fv, df.count),
                             Mask64(v, sv, ds.count), carry);
      file_end |= _mm512_cmpeq_epi8_mask(v, end_v);
    }
  }
  return file_end == 0 ? n : MarkFileEnd(bytes, n, marks);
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
MVIEW_FORM_POPCNT size_t CountBitsBetweenPopcnt(const uint64_t* bits, size_t from, size_t to) {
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

MVIEW_FORM_SSSE3 size_t GatherMarkedSsse3(uint8_t* out, const uint8_t* block, uint64_t mask) {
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

using MarkLinesFunction = size_t (*)(const uint8_t*, size_t, ByteSet, ByteSet, bool,
                                     const LineMarks&);

MarkLinesFunction ChooseMarkLines() {
#if defined(__x86_64__)
  return ThisCpu().avx512bw ? MarkLinesAvx512 : ThisCpu().avx2 ? MarkLinesAvx2 : MarkLinesSse2;
#else
  return MarkLinesPortable;
#endif
}

}  // namespace

size_t MarkLines(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second, bool cr_before,
                 const LineMarks& marks) {
  static const MarkLinesFunction chosen = ChooseMarkLines();
  return chosen(bytes, n, first, second, cr_before, marks);
}

}  // namespace mview

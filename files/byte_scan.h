// Where a few byte values lie in a run of bytes: one bit for each byte,
// found 16, 32 or 64 bytes at a time, then searched a word at a time.
#ifndef MVIEW_FILES_BYTE_SCAN_H_
#define MVIEW_FILES_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "files/bit_search.h"
#include "files/byte_set.h"

namespace mview {

/// Bytes the marking reads at a time (MarkLines()).
inline constexpr size_t kMarkBlock = 64;

/// Where a text file's reader wants to know what its bytes are
/// (files/text_file.h): one bitmap of one bit a byte each.
struct LineMarks {
  uint64_t* breaks;      // CR, LF, and the first byte 26
  uint64_t* lf_of_crlf;  // each LF right after a CR
  uint64_t* first;       // the bytes of the first chosen set
  uint64_t* second;      // the bytes of the second
};

/// For each i in [0, n): bit i % 64 of word i / 64 of each of `marks`'s
/// bitmaps says whether bytes[i] is what the bitmap holds; for i == 0 an LF
/// counts as after a CR when `cr_before`. Gives the place of the first byte
/// 26, or n if there is none. Whole words are written and whole 64-byte
/// blocks read, and the bits for bytes past n are left
/// undefined. One pass over the bytes marks all four.
size_t MarkLines(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second, bool cr_before,
                 const LineMarks& marks);

/// MarkLines() in each of its forms, for tests: one byte at a time, and
/// where the processor has them, 16, 32 and 64 bytes at a time.
size_t MarkLinesPortable(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second,
                         bool cr_before, const LineMarks& marks);
#if defined(__x86_64__)
size_t MarkLinesSse2(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second, bool cr_before,
                     const LineMarks& marks);
size_t MarkLinesAvx2(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second, bool cr_before,
                     const LineMarks& marks);
size_t MarkLinesAvx512(const uint8_t* bytes, size_t n, ByteSet first, ByteSet second,
                       bool cr_before, const LineMarks& marks);
#endif

/// Where `value` lies in block[0, 64): bit i set when block[i] is it.
inline uint64_t BytesEqualTo(const uint8_t* block, uint8_t value) {
#if defined(__x86_64__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(value));
  uint64_t found = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    found |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))}
             << (16 * part);
  }
  return found;
#else
  uint64_t found = 0;
  for (int i = 0; i < 64; ++i) found |= uint64_t{block[i] == value} << i;
  return found;
#endif
}

/// Copies the bytes of block[0, 64) whose bits are set in `mask` to `out`,
/// in order, and gives how many. `out` takes up to 8 bytes more than that.
size_t GatherMarked(uint8_t* out, const uint8_t* block, uint64_t mask);
/// The form GatherMarked() calls, for a caller that gathers many words.
using GatherFunction = size_t (*)(uint8_t* out, const uint8_t* block, uint64_t mask);
GatherFunction BestGatherMarked();
/// GatherMarked() in each of its forms, for tests: a byte at a time, and
/// 8 bytes at a time by the processor's byte shuffle where it has one.
size_t GatherMarkedPortable(uint8_t* out, const uint8_t* block, uint64_t mask);
#if defined(__x86_64__)
size_t GatherMarkedSsse3(uint8_t* out, const uint8_t* block, uint64_t mask);
#endif

/// How many bits of `bits` in [from, to) are set.
size_t CountBitsBetween(const uint64_t* bits, size_t from, size_t to);
/// CountBitsBetween() in each of its forms, for tests: with the processor's
/// bit count where it has one, and without.
size_t CountBitsBetweenPortable(const uint64_t* bits, size_t from, size_t to);
#if defined(__x86_64__)
size_t CountBitsBetweenPopcnt(const uint64_t* bits, size_t from, size_t to);
#endif

}  // namespace mview

#endif  // MVIEW_FILES_BYTE_SCAN_H_

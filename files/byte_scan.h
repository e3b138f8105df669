// Finding the first of a few byte values in a run of bytes, 16 at a time.
#ifndef MVIEW_FILES_BYTE_SCAN_H_
#define MVIEW_FILES_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mview {

/// The first byte of [p, end) equal to `a`, `b` or `c`, or `end`, one byte
/// at a time: the portable form of the scans below.
inline const uint8_t* FindAnyOf(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b,
                                uint8_t c) {
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

/// FindAnyOf() for memory that stays readable for 15 bytes past `end`: 16
/// bytes a load, the last load's hits past `end` ignored.
inline const uint8_t* FindAnyOfPadded(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b,
                                      uint8_t c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  for (;;) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                               _mm_cmpeq_epi8(v, vc));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      const uint8_t* found = p + __builtin_ctz(mask);
      return found < end ? found : end;
    }
    p += 16;
    if (p >= end) return end;
  }
#else
  return FindAnyOf(p, end, a, b, c);
#endif
}

/// The first byte of [p, end) that is 3, 7 or 8, reading up to 15 bytes past
/// `end` like FindAnyOfPadded(). Text rarely holds bytes below 9 other than
/// these, so the scan looks for bytes below 9 and then checks each.
inline const uint8_t* FindStopPadded(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i eight = _mm_set1_epi8(8);
  for (;;) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, eight), v)));
    while (mask != 0) {
      const uint8_t* found = p + __builtin_ctz(mask);
      if (found >= end) return end;
      if (*found == 3 || *found == 7 || *found == 8) return found;
      mask &= mask - 1;
    }
    p += 16;
    if (p >= end) return end;
  }
#else
  return FindAnyOf(p, end, 3, 7, 8);
#endif
}

/// Bytes of slack that buffers scanned with FindAnyOfPadded() keep.
inline constexpr size_t kScanPadding = 16;

}  // namespace mview

#endif  // MVIEW_FILES_BYTE_SCAN_H_

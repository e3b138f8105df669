#include "files/byte_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mview {

void MarkBytesPortable(const uint8_t* bytes, size_t n, ByteSet first, uint64_t* first_bits,
                       ByteSet second, uint64_t* second_bits) {
  for (size_t base = 0; base < n; base += kMarkBlock) {
    uint64_t in_first = 0, in_second = 0;
    for (size_t i = 0; i < kMarkBlock; ++i) {
      in_first |= uint64_t{first.Holds(bytes[base + i])} << i;
      in_second |= uint64_t{second.Holds(bytes[base + i])} << i;
    }
    first_bits[base / 64] = in_first;
    second_bits[base / 64] = in_second;
  }
}

#if defined(__x86_64__)
namespace {

// SSE2 is part of every x86-64 processor.
uint64_t Mask16(__m128i v, __m128i a, __m128i b, __m128i c) {
  __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                             _mm_cmpeq_epi8(v, c));
  return static_cast<uint16_t>(_mm_movemask_epi8(hit));
}

__attribute__((target("avx2"))) uint64_t Mask32(__m256i v, __m256i a, __m256i b, __m256i c) {
  __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b)),
                                _mm256_cmpeq_epi8(v, c));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

}  // namespace

void MarkBytesSse2(const uint8_t* bytes, size_t n, ByteSet first, uint64_t* first_bits,
                   ByteSet second, uint64_t* second_bits) {
  const __m128i fa = _mm_set1_epi8(static_cast<char>(first.a));
  const __m128i fb = _mm_set1_epi8(static_cast<char>(first.b));
  const __m128i fc = _mm_set1_epi8(static_cast<char>(first.c));
  const __m128i sa = _mm_set1_epi8(static_cast<char>(second.a));
  const __m128i sb = _mm_set1_epi8(static_cast<char>(second.b));
  const __m128i sc = _mm_set1_epi8(static_cast<char>(second.c));
  for (size_t base = 0; base < n; base += kMarkBlock) {
    uint64_t in_first = 0, in_second = 0;
    for (int part = 0; part < 4; ++part) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + 16 * part));
      in_first |= Mask16(v, fa, fb, fc) << (16 * part);
      in_second |= Mask16(v, sa, sb, sc) << (16 * part);
    }
    first_bits[base / 64] = in_first;
    second_bits[base / 64] = in_second;
  }
}

__attribute__((target("avx2"))) void MarkBytesAvx2(const uint8_t* bytes, size_t n, ByteSet first,
                                                   uint64_t* first_bits, ByteSet second,
                                                   uint64_t* second_bits) {
  const __m256i fa = _mm256_set1_epi8(static_cast<char>(first.a));
  const __m256i fb = _mm256_set1_epi8(static_cast<char>(first.b));
  const __m256i fc = _mm256_set1_epi8(static_cast<char>(first.c));
  const __m256i sa = _mm256_set1_epi8(static_cast<char>(second.a));
  const __m256i sb = _mm256_set1_epi8(static_cast<char>(second.b));
  const __m256i sc = _mm256_set1_epi8(static_cast<char>(second.c));
  for (size_t base = 0; base < n; base += kMarkBlock) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base + 32));
    first_bits[base / 64] = Mask32(low, fa, fb, fc) | Mask32(high, fa, fb, fc) << 32;
    second_bits[base / 64] = Mask32(low, sa, sb, sc) | Mask32(high, sa, sb, sc) << 32;
  }
}

#endif

namespace {

using MarkFunction = void (*)(const uint8_t*, size_t, ByteSet, uint64_t*, ByteSet, uint64_t*);

// The widest form this processor runs, chosen once.
MarkFunction ChooseMarkBytes() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return MarkBytesAvx2;
  return MarkBytesSse2;
#else
  return MarkBytesPortable;
#endif
}

}  // namespace

void MarkBytes(const uint8_t* bytes, size_t n, ByteSet first, uint64_t* first_bits,
               ByteSet second, uint64_t* second_bits) {
  static const MarkFunction chosen = ChooseMarkBytes();
  chosen(bytes, n, first, first_bits, second, second_bits);
}

}  // namespace mview

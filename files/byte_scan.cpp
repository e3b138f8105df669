#include "files/byte_scan.h"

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

void MarkBytesSse2(const uint8_t* bytes, size_t n, const ByteSet (&sets)[kMarkSets],
                   uint64_t* const (&bits)[kMarkSets]) {
  __m128i a[kMarkSets], b[kMarkSets], c[kMarkSets];
  for (size_t set = 0; set < kMarkSets; ++set) {
    a[set] = _mm_set1_epi8(static_cast<char>(sets[set].a));
    b[set] = _mm_set1_epi8(static_cast<char>(sets[set].b));
    c[set] = _mm_set1_epi8(static_cast<char>(sets[set].c));
  }
  for (size_t base = 0; base < n; base += kMarkBlock) {
    __m128i v[4];
    for (int part = 0; part < 4; ++part) {
      v[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + 16 * part));
    }
    for (size_t set = 0; set < kMarkSets; ++set) {
      uint64_t in_set = 0;
      for (int part = 0; part < 4; ++part) {
        in_set |= Mask16(v[part], a[set], b[set], c[set]) << (16 * part);
      }
      bits[set][base / 64] = in_set;
    }
  }
}

__attribute__((target("avx2"))) void MarkBytesAvx2(const uint8_t* bytes, size_t n,
                                                   const ByteSet (&sets)[kMarkSets],
                                                   uint64_t* const (&bits)[kMarkSets]) {
  __m256i a[kMarkSets], b[kMarkSets], c[kMarkSets];
  for (size_t set = 0; set < kMarkSets; ++set) {
    a[set] = _mm256_set1_epi8(static_cast<char>(sets[set].a));
    b[set] = _mm256_set1_epi8(static_cast<char>(sets[set].b));
    c[set] = _mm256_set1_epi8(static_cast<char>(sets[set].c));
  }
  for (size_t base = 0; base < n; base += kMarkBlock) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + base + 32));
    for (size_t set = 0; set < kMarkSets; ++set) {
      bits[set][base / 64] =
          Mask32(low, a[set], b[set], c[set]) | Mask32(high, a[set], b[set], c[set]) << 32;
    }
  }
}

#endif

namespace {

using MarkFunction = void (*)(const uint8_t*, size_t, const ByteSet (&)[kMarkSets],
                              uint64_t* const (&)[kMarkSets]);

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

void MarkBytes(const uint8_t* bytes, size_t n, const ByteSet (&sets)[kMarkSets],
               uint64_t* const (&bits)[kMarkSets]) {
  static const MarkFunction chosen = ChooseMarkBytes();
  chosen(bytes, n, sets, bits);
}

}  // namespace mview

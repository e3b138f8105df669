// The marks of a byte set one byte at a time: the tests' own marking, for
// the searches and scanners that read marks.
#ifndef MVIEW_TESTS_SUPPORT_PLAIN_MARKS_H_
#define MVIEW_TESTS_SUPPORT_PLAIN_MARKS_H_

#include <cstddef>
#include <cstdint>

#include "files/byte_set.h"

namespace mview {

/// Bit i % 64 of bits[i / 64] set exactly when bytes[i] is in `set`, for i
/// in [0, n); the bits past n are left as they were.
inline void MarkPlainly(const uint8_t* bytes, size_t n, ByteSet set, uint64_t* bits) {
  for (size_t i = 0; i < n; ++i) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    bits[i / 64] = set.Holds(bytes[i]) ? bits[i / 64] | bit : bits[i / 64] & ~bit;
  }
}

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_PLAIN_MARKS_H_

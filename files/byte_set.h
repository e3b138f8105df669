// A few byte values to look for in a file's bytes.
#ifndef MVIEW_FILES_BYTE_SET_H_
#define MVIEW_FILES_BYTE_SET_H_

#include <cstdint>

namespace mview {

/// One, two or three byte values.
struct ByteSet {
  constexpr explicit ByteSet(uint8_t value) : a(value), b(value), c(value) {}
  constexpr ByteSet(uint8_t first, uint8_t second) : a(first), b(second), c(second) {}
  constexpr ByteSet(uint8_t first, uint8_t second, uint8_t third) : a(first), b(second), c(third) {}
  constexpr bool Holds(uint8_t byte) const { return byte == a || byte == b || byte == c; }
  constexpr bool operator==(const ByteSet&) const = default;

  uint8_t a, b, c;
};

}  // namespace mview

#endif  // MVIEW_FILES_BYTE_SET_H_

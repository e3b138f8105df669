// The search for the next set bit in a bitmap of one bit a byte, which
// every walk over marked bytes does: inline, since it runs once for each
// stretch of text between marks.
#ifndef MVIEW_FILES_BIT_SEARCH_H_
#define MVIEW_FILES_BIT_SEARCH_H_

#include <cstddef>
#include <cstdint>

namespace mview {

/// The first set bit of `bits` at or after `from` and before `limit`, or
/// `limit`. Reads the word holding bit `from` and the word after it, and
/// any further words holding bits before `limit`. The two words are looked
/// at together, so that a bit in either costs no mispredicted branch.
inline size_t NextSetBit(const uint64_t* bits, size_t from, size_t limit) {
  const size_t word = from / 64;
  const uint64_t here = bits[word] >> (from % 64);
  const uint64_t next = bits[word + 1];
  if ((here | next) != 0) {
    size_t in_here = from + static_cast<size_t>(__builtin_ctzll(here | uint64_t{1} << 63));
    size_t in_next =
        (word + 1) * 64 + static_cast<size_t>(__builtin_ctzll(next | uint64_t{1} << 63));
    // A select, not a branch: which word holds the bit is a coin toss.
    const size_t in_next_mask = size_t{0} - static_cast<size_t>(here == 0);
    size_t found = (in_here & ~in_next_mask) | (in_next & in_next_mask);
    return found < limit ? found : limit;
  }
  for (size_t base = (word + 2) * 64; base < limit; base += 64) {
    const uint64_t bits_here = bits[base / 64];
    if (bits_here != 0) {
      size_t found = base + static_cast<size_t>(__builtin_ctzll(bits_here));
      return found < limit ? found : limit;
    }
  }
  return limit;
}

}  // namespace mview

#endif  // MVIEW_FILES_BIT_SEARCH_H_

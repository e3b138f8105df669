// ScanWord(), inline: included by mark_scanner.h only.
#ifndef MVIEW_VIEWER_MARK_SCANNER_INL_H_
#define MVIEW_VIEWER_MARK_SCANNER_INL_H_

#include "files/byte_scan.h"

namespace mview {
namespace scan_detail {

// Whether `set` holds exactly the bytes of `values`.
constexpr bool SetIs(ByteSet set, std::initializer_list<uint8_t> values) {
  for (int byte = 0; byte < 256; ++byte) {
    bool wanted = false;
    for (uint8_t v : values) wanted = wanted || v == byte;
    if (set.Holds(static_cast<uint8_t>(byte)) != wanted) return false;
  }
  return true;
}

// The masks below take escapes for the bytes in both sets, centre marks
// for those in the second alone, and bells and backspaces for those in the
// first alone.
static_assert(scan_detail::SetIs(kRunEnds, {kColourEscape, kBell, kBackspace}));
static_assert(scan_detail::SetIs(kEscapesAndCentres, {kColourEscape, kCentreMark}));

// Bits 1, 3, 5, ... of a word.
inline constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;

}  // namespace scan_detail

inline WordMasks ScanWord(const MarkedWord& word, ScanCarry& carry) {
  const uint64_t present = word.present;
  const int lo = __builtin_ctzll(present);
  const int hi = 64 - __builtin_clzll(present);  // one past the last present bit
  WordMasks m;
  //   bytes   ab</cd/ef      breaks  00110010     lf_of_crlf 00010000
  //   ends    00100010       starts  10001001
  m.breaks = word.breaks & present;
  const uint64_t lf_of_crlf = word.lf_of_crlf & present;
  m.ends = m.breaks & ~lf_of_crlf;
  m.starts = ((m.breaks << 1) | uint64_t{carry.start_next} << lo) & present & ~lf_of_crlf;

  // Bytes of a line past its kLongestLine-th: only a line begun before the
  // word can have any here, before the word's first start.
  //   in_line 250, bytes xxxxxxx/yy    past 00000110000 (bytes 255 and 256 of the line)
  const int first_start = m.starts != 0 ? __builtin_ctzll(m.starts) : 64;
  const int cut = lo + static_cast<int>(kLongestLine) - carry.in_line;  // at most lo + 255
  m.past = 0;
  if (cut < first_start) {
    const uint64_t before_start = first_start == 64 ? ~uint64_t{0} : (uint64_t{1} << first_start) - 1;
    m.past = present & before_start & (~uint64_t{0} << cut) & ~m.breaks;
  }

  // Escapes and their code characters. In a run of byte 3s the first is an
  // escape, the second its code character, the third an escape again, and
  // so on; after a run of odd length the byte that follows is a code
  // character too. Runs are told odd or even by one subtraction: adding
  // the run's start to the odd bits carries through an even run and stops
  // short in an odd one.
  //   threes            0EEEE0EEE0E0    (E: byte 3 in the line)
  //   escapes           010100101010
  //   codes             001010010101    (the last, the byte after a lone escape)
  const uint64_t threes = word.first & word.second & present & ~m.past;
  const uint64_t code_first = uint64_t{carry.code_next} << lo;
  const uint64_t maybe = threes & ~code_first;  // the 3s that may be escapes
  const uint64_t escape_and_code = (((maybe << 1) | scan_detail::kOddBits) - maybe) ^ scan_detail::kOddBits;
  m.escapes = escape_and_code & threes;
  m.codes = (escape_and_code ^ (threes | code_first)) & present & ~m.breaks & ~m.past;

  m.centres = m.starts & word.second & ~word.first;
  const uint64_t movers = word.first & ~word.second & present & ~m.past & ~m.codes;
  if (movers != 0) {
    m.backspaces = movers & BytesEqualTo(word.bytes, kBackspace);
    m.bells = movers & ~m.backspaces;
  } else {
    m.backspaces = m.bells = 0;
  }
  m.drawn = present & ~(m.breaks | m.past | m.escapes | m.codes | m.centres | movers);

  carry.start_next = (m.breaks >> (hi - 1) & 1) != 0;
  carry.code_next = (m.escapes >> (hi - 1) & 1) != 0;
  // Without a branch: whether a word holds a line start is a coin toss.
  const int since_start = hi - (63 - __builtin_clzll(m.starts | 1));
  int grown = carry.in_line + (hi - lo);
  grown = grown < static_cast<int>(kLongestLine) ? grown : static_cast<int>(kLongestLine);
  carry.in_line = static_cast<uint16_t>(m.starts != 0 ? since_start : grown);
  return m;
}

inline bool CountPlainWord(const MarkedWord& word, ScanCarry& carry, int& drawn) {
  const uint64_t present = word.present;
  const int lo = __builtin_ctzll(present);
  const int hi = 64 - __builtin_clzll(present);
  const uint64_t threes = word.first & word.second & present;
  const uint64_t code_first = uint64_t{carry.code_next} << lo;
  // A bell or backspace, an escape after an escape, or a line that may be
  // cut within the word: ScanWord() is wanted.
  if ((word.first & ~word.second & present) != 0 || (threes & (threes << 1 | code_first)) != 0 ||
      carry.in_line + (hi - lo) > static_cast<int>(kLongestLine)) {
    return false;
  }
  const uint64_t breaks = word.breaks & present;
  const uint64_t starts =
      ((breaks << 1) | uint64_t{carry.start_next} << lo) & present & ~word.lf_of_crlf;
  // Each 3 is an escape, and the byte after it its code character unless
  // it ends the line; a 2 first in a line is a centre mark.
  const uint64_t codes = (threes << 1 | code_first) & present & ~breaks;
  const uint64_t centres = starts & word.second & ~word.first;
  drawn = __builtin_popcountll(present & ~breaks) - __builtin_popcountll(threes) -
          __builtin_popcountll(codes) - __builtin_popcountll(centres);
  carry.start_next = (breaks >> (hi - 1) & 1) != 0;
  carry.code_next = (threes >> (hi - 1) & 1) != 0;
  const int since_start = hi - (63 - __builtin_clzll(starts | 1));
  const int grown = carry.in_line + (hi - lo);
  carry.in_line = static_cast<uint16_t>(starts != 0 ? since_start : grown);
  return true;
}

}  // namespace mview

#endif  // MVIEW_VIEWER_MARK_SCANNER_INL_H_

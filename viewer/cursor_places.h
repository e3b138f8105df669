// Where the cursor stands after a word of lines running on, from the
// word's masks (mark_scanner.h): the count behind the run-on drawing's
// pass-over, in a plain form and a form that takes a shortcut where the
// counts alone decide it. Places count from column 1 of the screen's first
// row on, 80 to a row and never coming round: one on for each drawn
// character, one back for each backspace but at column 1 (StepCursor(),
// console/cursor_step.h).
#ifndef MVIEW_VIEWER_CURSOR_PLACES_H_
#define MVIEW_VIEWER_CURSOR_PLACES_H_

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/cpu.h"

#include "console/cursor_step.h"
#include "console/screen.h"
#include "viewer/mark_scanner.h"

namespace mview {

/// The cursor's place after word `m` from `place`, a backspace at a time.
inline int64_t PlaceAfterPlainly(const WordMasks& m, int64_t place) {
  uint64_t drawn = m.drawn;
  for (uint64_t backspaces = m.backspaces; backspaces != 0; backspaces &= backspaces - 1) {
    const uint64_t before = (backspaces & (0 - backspaces)) - 1;
    place += __builtin_popcountll(drawn & before);
    drawn &= ~before;
    place = PlaceOf(StepCursor(PositionOf(place), kBackspaceByte));
  }
  return place + __builtin_popcountll(drawn);
}

/// The same, from the counts alone where they decide it: without
/// backspaces; with nothing drawn, when the backspaces go back to the row's
/// start at most; and when the cursor cannot leave its row (too few drawn
/// to reach its end) nor stand at its start at a backspace (at least as
/// many columns before it as backspaces), so that each backspace takes it
/// back one. Where it cannot leave its row but may stand at its start, the
/// column is a walk held at 0 from below, whose end is the walk's own end
/// (drawn less backspaces) raised by how far the walk would have gone below
/// 0, if further than the column it started from: the lowest of the walk's
/// sums after each backspace gives it, and these do not depend on one
/// another.
inline int64_t PlaceAfter(const WordMasks& m, int64_t place) {
  const int drawn = __builtin_popcountll(m.drawn);
  if (m.backspaces == 0) return place + drawn;
  const int64_t column = place % kColumns;  // from 0
  const int64_t back = __builtin_popcountll(m.backspaces);
  if (drawn == 0) return place - std::min(column, back);
  if (column + drawn >= kColumns) return PlaceAfterPlainly(m, place);
  if (column >= back) return place + drawn - back;
  int64_t lowest = 0, k = 0;
  for (uint64_t backspaces = m.backspaces; backspaces != 0; backspaces &= backspaces - 1) {
    const uint64_t before = (backspaces & (0 - backspaces)) - 1;
    lowest = std::min(lowest, __builtin_popcountll(m.drawn & before) - ++k);
  }
  return place - column + drawn - back + std::max(column, -lowest);
}

/// Where the cursor stands after each byte of a word, from `column` (0 to
/// 79) of its row: the walk of the word held at the row's start, when it
/// does not reach the row's end. A walk held at 0 is a clamped prefix sum:
/// with s the sum of the steps so far (+1 for a drawn character, -1 for a
/// backspace) and m the lowest such sum so far (0 before any), the column
/// is column + s + max(0, -m - column). Each of s and m is a prefix scan of
/// the word's 64 steps, a byte to a step.
struct WordLevels {
  int8_t after[64];  // the cursor's column after each byte, less `column`
  int last;          // after[63]
  int highest;       // the highest of after[], and 0
  int lowest;        // the lowest, and 0
};

#if defined(__x86_64__)
namespace levels_detail {

// 0xFF in each byte of the 32 whose bit of `bits` is set.
MVIEW_FORM_AVX2 inline __m256i BitsToBytes(uint32_t bits) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(bits)),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                       3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// Byte 15 of each 128-bit half of `v` in every byte of the half above, and
// 0 in the low half.
MVIEW_FORM_AVX2 inline __m256i LowHalfsLast(__m256i v) {
  const __m256i last = _mm256_shuffle_epi8(v, _mm256_set1_epi8(15));
  return _mm256_permute2x128_si256(last, last, 0x08);
}

// Byte 31 of `v` in every byte.
MVIEW_FORM_AVX2 inline __m256i LastByte(__m256i v) {
  const __m256i last = _mm256_shuffle_epi8(v, _mm256_set1_epi8(15));
  return _mm256_permute2x128_si256(last, last, 0x11);
}

// Inclusive prefix sums and prefix minimums (with 0) of 32 bytes.
MVIEW_FORM_AVX2 inline __m256i PrefixSum(__m256i x) {
  x = _mm256_add_epi8(x, _mm256_slli_si256(x, 1));
  x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
  x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
  x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
  return _mm256_add_epi8(x, LowHalfsLast(x));
}
MVIEW_FORM_AVX2 inline __m256i PrefixMin(__m256i x) {
  x = _mm256_min_epi8(x, _mm256_setzero_si256());
  x = _mm256_min_epi8(x, _mm256_slli_si256(x, 1));
  x = _mm256_min_epi8(x, _mm256_slli_si256(x, 2));
  x = _mm256_min_epi8(x, _mm256_slli_si256(x, 4));
  x = _mm256_min_epi8(x, _mm256_slli_si256(x, 8));
  return _mm256_min_epi8(x, LowHalfsLast(x));
}

// The highest and lowest of 32 signed bytes.
MVIEW_FORM_AVX2 inline int HighestOf(__m256i v) {
  __m128i x = _mm_max_epi8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_max_epi8(x, _mm_srli_si128(x, 8));
  x = _mm_max_epi8(x, _mm_srli_si128(x, 4));
  x = _mm_max_epi8(x, _mm_srli_si128(x, 2));
  x = _mm_max_epi8(x, _mm_srli_si128(x, 1));
  return static_cast<int8_t>(_mm_cvtsi128_si32(x));
}

}  // namespace levels_detail

/// The walk of a word with drawn characters `drawn` and backspaces
/// `backspaces` from `column`, a byte to a lane. Gives false, with
/// `levels` unfinished, if the cursor reaches the row's end.
MVIEW_FORM_AVX2 inline bool WalkLevelsAvx2(uint64_t drawn, uint64_t backspaces, int column,
                                           WordLevels& levels) {
  using namespace levels_detail;
  const __m256i steps0 = _mm256_sub_epi8(BitsToBytes(static_cast<uint32_t>(backspaces)),
                                         BitsToBytes(static_cast<uint32_t>(drawn)));
  const __m256i steps1 = _mm256_sub_epi8(BitsToBytes(static_cast<uint32_t>(backspaces >> 32)),
                                         BitsToBytes(static_cast<uint32_t>(drawn >> 32)));
  const __m256i sum0 = PrefixSum(steps0);
  const __m256i sum1 = _mm256_add_epi8(PrefixSum(steps1), LastByte(sum0));
  const __m256i min0 = PrefixMin(sum0);
  const __m256i min1 = _mm256_min_epi8(PrefixMin(sum1), LastByte(min0));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i col = _mm256_set1_epi8(static_cast<char>(column));
  const __m256i after0 = _mm256_add_epi8(sum0, _mm256_subs_epu8(_mm256_sub_epi8(zero, min0), col));
  const __m256i after1 = _mm256_add_epi8(sum1, _mm256_subs_epu8(_mm256_sub_epi8(zero, min1), col));
  const int highest = std::max(0, HighestOf(_mm256_max_epi8(after0, after1)));
  if (column + highest >= kColumns) return false;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels.after), after0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels.after + 32), after1);
  levels.last = levels.after[63];
  levels.highest = highest;
  const int lowest_sum = static_cast<int8_t>(_mm256_extract_epi8(min1, 31));
  levels.lowest = std::max(-column, lowest_sum);
  return true;
}

/// Of the drawn characters `drawn` of a word whose walk is `levels`, the
/// last drawn at each place: the only ones a later one in the word does not
/// draw over. A place at a time, from the lowest the walk reached to the
/// highest: a character drawn at a place leaves the cursor one past it.
MVIEW_FORM_AVX2 inline uint64_t LastDrawnAtEachPlaceAvx2(const WordLevels& levels,
                                                         uint64_t drawn) {
  const __m256i after0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels.after));
  const __m256i after1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels.after + 32));
  uint64_t last = 0;
  for (int level = levels.lowest + 1; level <= levels.highest; ++level) {
    const __m256i at = _mm256_set1_epi8(static_cast<char>(level));
    const uint64_t there =
        (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(after0, at)))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(after1, at)))} << 32) &
        drawn;
    if (there != 0) last |= uint64_t{1} << (63 - __builtin_clzll(there));
  }
  return last;
}

/// PlaceAfter() with the walk's levels where the counts alone do not
/// decide it and the cursor stays on its row; a few backspaces are cheaper
/// taken one at a time.
MVIEW_FORM_AVX2 inline int64_t PlaceAfterAvx2(const WordMasks& m, int64_t place) {
  const int64_t back = __builtin_popcountll(m.backspaces);
  if (back <= 8) return PlaceAfter(m, place);
  const int drawn = __builtin_popcountll(m.drawn);
  const int64_t column = place % kColumns;  // from 0
  if (drawn == 0) return place - std::min(column, back);
  if (column + drawn < kColumns && column >= back) return place + drawn - back;
  WordLevels levels;
  if (WalkLevelsAvx2(m.drawn, m.backspaces, static_cast<int>(column), levels)) {
    return place + levels.last;
  }
  return PlaceAfterPlainly(m, place);
}
#endif

}  // namespace mview

#endif  // MVIEW_VIEWER_CURSOR_PLACES_H_

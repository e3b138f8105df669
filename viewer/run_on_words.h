// What the run-on stream's passes (run_on.cpp, run_on_drawing.cpp) share
// about the words of a run of unread bytes: their marks, the attribute each
// byte is drawn in, and the walk over them from a noted state. Included by
// those two files only.
#ifndef MVIEW_VIEWER_RUN_ON_WORDS_H_
#define MVIEW_VIEWER_RUN_ON_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "files/text_file.h"
#include "viewer/mark_scanner.h"
#include "viewer/markup.h"
#include "viewer/run_on.h"
#include "viewer/settings.h"

namespace mview {
namespace run_on_words {

// The bits of word `w` that hold bytes [begin, end).
inline uint64_t BitsInRange(size_t w, size_t begin, size_t end) {
  const size_t base = w * 64;
  const uint64_t from = begin > base ? ~uint64_t{0} << (begin - base) : ~uint64_t{0};
  const uint64_t to = end - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (end - base)) - 1;
  return from & to;
}

inline MarkedWord WordOf(const UnreadBytes& run, size_t w, uint64_t present) {
  return {run.base() + w * 64, present, run.Breaks(w), run.LfOfCrLf(w), run.First(w),
          run.Second(w)};
}

// The attribute from byte `at` of a word on, where the attribute changes
// (a code character or a line start): the code character's colour, or at a
// line start colour 0. The one statement of it for the words of lines
// running on.
inline uint8_t AttributeFrom(const WordMasks& m, const uint8_t* bytes, int at, ColourTable table) {
  return table[(m.codes >> at & 1) != 0 ? ColourIndex(bytes[at]) : 0];
}

// The attribute at a word's end: that of the last code character or line
// start in it, or the one it began with.
// Without a branch: whether a word holds either is a coin toss.
inline uint8_t AttributeAfter(const WordMasks& m, const uint8_t* bytes, uint8_t attr, ColourTable table) {
  const uint64_t changes = m.codes | m.starts;
  const uint8_t last = AttributeFrom(m, bytes, 63 - __builtin_clzll(changes | 1), table);
  return changes != 0 ? last : attr;
}

// 64 bytes of `value` from `out` on, inline.
inline void Fill64(uint8_t* out, uint8_t value) {
#if defined(__x86_64__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v);
#else
  std::memset(out, value, 64);
#endif
}

// Each byte's attribute in a word: the state's up to the first code
// character or line start, then each one's from it on.
// Gives whether all are the first's.
inline bool FillAttributes(const WordMasks& m, const uint8_t* bytes, uint8_t attr, ColourTable table,
                    uint8_t (&attrs)[64 + 64]) {
  Fill64(attrs, attr);
  bool uniform = true;
  for (uint64_t changes = m.codes | m.starts; changes != 0; changes &= changes - 1) {
    const int at = __builtin_ctzll(changes);
    const uint8_t a = AttributeFrom(m, bytes, at, table);
    if (a == attr) continue;  // a line start in the attribute at hand changes nothing
    Fill64(attrs + at, a);
    attr = a;
    uniform = false;
  }
  return uniform;
}

// The attribute each byte of a word is drawn in, as FillAttributes() gives
// them: one at a time, or all 64.
struct WordAttributes {
  const WordMasks& m;
  const uint8_t* bytes;
  uint8_t start;  // the one the word starts in
  ColourTable table;

  uint8_t At(int i) const {
    const uint64_t changes = (m.codes | m.starts) & (~uint64_t{0} >> (63 - i));
    return changes != 0 ? AttributeFrom(m, bytes, 63 - __builtin_clzll(changes), table) : start;
  }
  // All 64, in `attrs` if not already filled; whether all are the start's.
  const uint8_t* Each(uint8_t (&attrs)[64 + 64], bool& uniform) const {
    uniform = FillAttributes(m, bytes, start, table, attrs);
    return attrs;
  }
};

// The same, filled at once.
struct FilledAttributes {
  const uint8_t* each;
  bool uniform;

  uint8_t At(int i) const { return each[i]; }
  const uint8_t* Each(uint8_t (&)[64 + 64], bool& all_first) const {
    all_first = uniform;
    return each;
  }
};

// The walk over words [from, to) of a run whose bytes end at `end`, from
// `walk`: each word's masks and bytes handed to `on_word` with the
// attribute it starts in. Gives the walk's state after them.
template <typename OnWord>
inline RunOnState WalkWords(const UnreadBytes& run, size_t from, size_t to, size_t end, RunOnState walk,
                     ColourTable table, OnWord on_word) {
  for (size_t v = from; v < to; ++v) {
    const uint8_t* bytes = run.base() + v * 64;
    const WordMasks m = ScanWord(WordOf(run, v, BitsInRange(v, run.begin(), end)), walk.carry);
    on_word(m, bytes, walk.attr);
    walk.attr = AttributeAfter(m, bytes, walk.attr, table);
  }
  return walk;
}

}  // namespace run_on_words
}  // namespace mview

#endif  // MVIEW_VIEWER_RUN_ON_WORDS_H_

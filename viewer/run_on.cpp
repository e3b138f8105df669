// The run-on stream's first passes: find where the lines run out, count
// each word's places (CountRunBody(), in a form for each processor) and
// choose the pass-over. The rest is drawn by run_on_drawing.cpp. See
// run_on.h for why the pass-over is exact.
#include "viewer/run_on.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/cpu.h"
#include "console/cursor_step.h"
#include "files/bit_search.h"
#include "files/byte_scan.h"
#include "viewer/cursor_places.h"
#include "viewer/mark_scanner.h"
#include "viewer/markup.h"
#include "viewer/run_on_words.h"

namespace mview {
namespace {

using namespace run_on_words;

// Where each word of a run begins: the walk's state, the cursor's place and
// the bells rung before it.
struct StateAtWord {
  RunOnState state;
  int64_t place;
  uint64_t bells;
};

// The attribute at the start of word `w` of a run, whose words' states
// `carry_at` gives, the first's attribute in `attr`: that of
// the last code character or line start before it, found a word at a time
// back from it, with each word scanned again from its noted state. Lines
// start every few words, so that few are looked at.
template <typename CarryAt>
uint8_t AttributeAt(const UnreadBytes& run, size_t w, size_t end, uint8_t attr, ColourTable table,
                    CarryAt carry_at) {
  const size_t first = run.begin() / 64;
  for (size_t v = w; v > first; --v) {
    ScanCarry carry = carry_at(v - 1);
    const WordMasks m = ScanWord(WordOf(run, v - 1, BitsInRange(v - 1, run.begin(), end)), carry);
    if ((m.codes | m.starts) != 0) return AttributeAfter(m, run.base() + (v - 1) * 64, attr, table);
  }
  return attr;
}

// What the first pass over a run of unread bytes found: where the lines
// run out (`end`, and one past the last word), how many ended, and the
// cursor's place after them.
struct RunCount {
  size_t end;
  size_t words_end;
  size_t ended;
  int64_t place;
  // Only the places were noted, and only in the words from `noted_from` to
  // the last (see CountRunBody()); else every word's StateAtWord.
  bool places_only;
  uint64_t bells = 0;  // rung by the whole run (none when places_only)
  size_t noted_from = 0;  // the first word of the run whose start was noted
};

// The place of the set bit of `bits` that has `n` set bits below it (there
// is one): halves taken by their counts, six steps.
[[gnu::always_inline]] inline size_t NthSetBit(uint64_t bits, size_t n) {
  size_t at = 0;
  for (int width = 32; width > 0; width /= 2) {
    const uint64_t low = bits & ((uint64_t{1} << width) - 1);
    const auto below = static_cast<size_t>(__builtin_popcountll(low));
    if (n >= below) {
      n -= below;
      bits >>= width;
      at += static_cast<size_t>(width);
    } else {
      bits = low;
    }
  }
  return at;
}

// Whether the `lines`-th line end of a run is among `ends`, the line ends
// of its word `w`, `ended` having come before: then `end` becomes the byte
// after it (after its LF if it is a CR LF's CR). Counts them in `ended`.
[[gnu::always_inline]] inline bool FindLinesEnd(const uint64_t* lf_of_crlf, size_t w, uint64_t ends,
                                                size_t lines, size_t& ended, size_t& end) {
  const auto count = static_cast<size_t>(__builtin_popcountll(ends));
  if (ended + count < lines) {
    ended += count;
    return false;
  }
  size_t stop = w * 64 + NthSetBit(ends, lines - ended - 1) + 1;
  if (stop < end && (lf_of_crlf[stop / 64] >> (stop % 64) & 1) != 0) ++stop;
  end = stop;
  ended = lines;
  return true;
}

// Where the lines of a run run out: FindLinesEnd() over its words, from
// `ended` and `end` the run's end. Gives one past the word that holds the
// `lines`-th line end, or past the run's last word. The words wholly in the
// run are taken four at a time while the line end is not among them.
[[gnu::always_inline]] inline size_t FindRunEnd(const UnreadBytes& run, size_t lines, size_t& ended,
                                                size_t& end) {
  const uint64_t* const breaks = &run.Breaks(0);
  const uint64_t* const lf_of_crlf = &run.LfOfCrLf(0);
  const size_t begin = run.begin();
  const size_t first = begin / 64;
  const size_t last = (end - 1) / 64;  // the run's last word, maybe cut
  const uint64_t last_present = BitsInRange(last, begin, end);
  auto ends_in = [&](size_t w) { return breaks[w] & ~lf_of_crlf[w]; };
  auto count = [](uint64_t bits) { return static_cast<size_t>(__builtin_popcountll(bits)); };
  const uint64_t first_present = BitsInRange(first, begin, end);
  if (FindLinesEnd(lf_of_crlf, first, ends_in(first) & first_present, lines, ended, end) ||
      last == first) {
    return first + 1;
  }
  size_t w = first + 1;
  for (; w + 4 <= last; w += 4) {
    const size_t four =
        count(ends_in(w)) + count(ends_in(w + 1)) + count(ends_in(w + 2)) + count(ends_in(w + 3));
    if (ended + four >= lines) break;
    ended += four;
  }
  for (; w < last; ++w) {
    if (FindLinesEnd(lf_of_crlf, w, ends_in(w), lines, ended, end)) return w + 1;
  }
  FindLinesEnd(lf_of_crlf, last, ends_in(last) & last_present, lines, ended, end);
  return last + 1;
}

// A word of a run that may be plain (see CountRunBody()): the scanner's
// rule for a plain word (mark_scanner.h), `not_plain` gathering what it
// does not cover.
[[gnu::always_inline]] inline uint64_t NotDrawnGatheringNotPlain(uint64_t b, uint64_t lf_of_crlf, uint64_t f,
                                                   uint64_t s, uint64_t end_before,
                                                   uint64_t three_before, uint64_t& not_plain) {
  const PlainWordBits<uint64_t> word = NotDrawnIfPlain(b, lf_of_crlf, f, s, end_before, three_before);
  not_plain |= word.not_plain;
  return word.not_drawn;
}

// Whether word `w` of a run, and the two before it, hold no line end: a
// line among them may be cut at its 255th byte. A line that begins in the
// run and is cut has 256 bytes in the run without a line end, which hold
// three words wholly in the run, the last of them two words or more past
// the run's first word and short of its last: so the words between find
// every such line, each taken with the two before it. (A line begun before
// the run is looked at apart.)
[[gnu::always_inline]] inline uint64_t MayHoldCutLine(const uint64_t* breaks, size_t w) {
  return (breaks[w - 2] | breaks[w - 1] | breaks[w]) == 0 ? 1 : 0;
}

// The words [from, to) of a run that may be plain, every byte of them in
// the run and `from` two words or more past its first word `first`: the
// bytes each draws noted in `drawn` (counted from `first`), and their sum.
// Stops at the first word that is not plain, with `not_plain` set.
[[gnu::always_inline]] inline int64_t CountPlainWords(const UnreadBytes& run, size_t first,
                                                      size_t from, size_t to, int64_t* drawn,
                                                      uint64_t& not_plain) {
  const uint64_t* const breaks = &run.Breaks(0);
  const uint64_t* const lf_of_crlf = &run.LfOfCrLf(0);
  const uint64_t* const first_set = &run.First(0);
  const uint64_t* const second_set = &run.Second(0);
  int64_t total = 0;
  for (size_t w = from; w < to && not_plain == 0; ++w) {
    const uint64_t not_drawn = NotDrawnGatheringNotPlain(breaks[w], lf_of_crlf[w], first_set[w], second_set[w],
                                             breaks[w - 1] >> 63, first_set[w - 1] >> 63, not_plain);
    const int64_t d = 64 - __builtin_popcountll(not_drawn);
    drawn[w - first] = d;
    total += d;
    not_plain |= MayHoldCutLine(breaks, w);
  }
  return total;
}

// The words a run can have: a buffer's, and one for a start within a word.
constexpr size_t kRunWords = TextFile::kBufferSize / 64 + 1;

// The thread's array of `n` T, made at its first use rather than kept in
// the thread's static storage, which is cleared at every start.
template <typename T, size_t n>
T* ThreadArray() {
  static thread_local std::unique_ptr<T[]> array;
  if (!array) array.reset(new T[n]);
  return array.get();
}

// The first pass: what each word does to the walk's state and the cursor,
// and where the lines run out. `count_plain_words` is CountPlainWords() or
// a form of it. What it notes in `starts`, by word from the run's first:
// for a run it finds plain (RunCount::plain), the places alone, from the
// last word back to the first from which the cursor moves kHidingCells
// places or more to the run's end (or back to the run's first word), and
// nothing before it; for any other run, each word's whole StateAtWord. In a
// run found plain, any three words on end that lie wholly in it, short of
// its last word, hold a line end (see MayHoldCutLine()).
template <typename Places, typename CountPlain>
[[gnu::always_inline]] inline RunCount CountRunBody(const UnreadBytes& run, size_t lines,
                                                    RunOnState at, int64_t place, StateAtWord* starts,
                                                    CountPlain count_plain_words) {
  // The run's pointers and bounds in locals: the notes stored in `starts`
  // could otherwise be taken to change them.
  const uint8_t* const base = run.base();
  const size_t begin = run.begin();
  const size_t first = begin / 64;
  const uint64_t* const breaks = &run.Breaks(0);
  const uint64_t* const lf_of_crlf = &run.LfOfCrLf(0);
  const uint64_t* const first_set = &run.First(0);
  const uint64_t* const second_set = &run.Second(0);
  size_t end = run.end();
  size_t ended = 0;
  const size_t last = FindRunEnd(run, lines, ended, end);
  {
    // A run that proves plain: no bell or backspace, no escape after an
    // escape, no three words on end without a line end (MayHoldCutLine()),
    // and a line begun before the run ending short of its 255th byte (so no
    // line is cut at its 255th byte). Then what a word draws follows from its marks and
    // the last bits of the word before's (NotDrawnIfPlain()), without a walk
    // from the run's start, and words can be counted apart. Each word's
    // drawn bytes are noted, and the places found from them back from the
    // end, as far as the pass-over looks; PlainCarryAt() gives the state.
    // The place in the line matters only for the cut, which does not come.
    int64_t* const drawn = ThreadArray<int64_t, kRunWords>();
    // A line begun before the run must end within its 255 bytes.
    const size_t first_end = NextSetBit(breaks, begin, run.end());
    uint64_t not_plain =
        at.carry.start_next || at.carry.in_line + (first_end - begin) <= kLongestLine ? 0 : 1;
    // The first word and the last may be cut, and are counted here with
    // the word after the first; those between by `count_plain_words`.
    auto count_word = [&](size_t w, uint64_t present, uint64_t end_before, uint64_t three_before)
        __attribute__((always_inline)) {
      const uint64_t not_drawn =
          NotDrawnGatheringNotPlain(breaks[w] & present, lf_of_crlf[w], first_set[w] & present,
                        second_set[w] & present, end_before, three_before, not_plain);
      drawn[w - first] = __builtin_popcountll(present & ~not_drawn);
      return drawn[w - first];
    };
    const int lo = static_cast<int>(begin % 64);
    int64_t total =
        count_word(first, BitsInRange(first, begin, end), uint64_t{at.carry.start_next} << lo,
                   uint64_t{at.carry.code_next} << lo);
    if (last - first > 1 && not_plain == 0) {
      const size_t last_word = last - 1;
      if (first + 1 < last_word) {
        total += count_word(first + 1, ~uint64_t{0}, breaks[first] >> 63, first_set[first] >> 63);
      }
      if (first + 2 < last_word) {
        total += count_plain_words(run, first, first + 2, last_word, drawn, not_plain);
      }
      total += count_word(last_word, BitsInRange(last_word, begin, end), breaks[last_word - 1] >> 63,
                          first_set[last_word - 1] >> 63);
    }
    if (not_plain == 0) {
      const int64_t after = place + total;
      int64_t at_start = after;
      size_t k_noted = last;
      while (k_noted > first) {
        --k_noted;
        at_start -= drawn[k_noted - first];
        starts[k_noted - first].place = at_start;
        if (after - at_start >= int64_t{kHidingCells}) break;
      }
      return {end, last, ended, after, true, 0, k_noted};
    }
  }
  // What each word does to the walk and the cursor. Only the first and the
  // last word may be cut.
  uint64_t bells = 0;
  for (size_t w = first; w < last; ++w) {
    starts[w - first] = {at, place, bells};
    const uint64_t present = w == first || w + 1 == last ? BitsInRange(w, begin, end) : ~uint64_t{0};
    const MarkedWord word{base + w * 64, present,      breaks[w],
                          lf_of_crlf[w], first_set[w], second_set[w]};
    int drawn;
    if (CountPlainWord(word, at.carry, drawn)) {
      place += drawn;
      continue;
    }
    const WordMasks m = ScanWord(word, at.carry);
    place = Places::After(m, place);
    bells += static_cast<uint64_t>(__builtin_popcountll(m.bells));
  }
  return {end, last, ended, place, false, bells, first};
}

// The walk's state at the start of word `k` of a run the first pass found
// plain: from the last bits of the word before.
ScanCarry PlainCarryAt(const UnreadBytes& run, size_t k, size_t end, const ScanCarry& at_begin) {
  if (k == run.begin() / 64) return at_begin;
  const uint64_t present = BitsInRange(k - 1, run.begin(), end);
  const uint64_t b = run.Breaks(k - 1) & present;
  const uint64_t threes = run.First(k - 1) & run.Second(k - 1) & present;
  return {(b >> 63) != 0, (threes >> 63) != 0, 0};
}

// The cursor's place after a word (cursor_places.h), in the count's forms.
struct PlacesPortably {
  static int64_t After(const WordMasks& m, int64_t place) { return PlaceAfter(m, place); }
};
#if defined(__x86_64__)
struct PlacesWithAvx2 {
  MVIEW_FORM_AVX2 static int64_t After(const WordMasks& m, int64_t place) {
    return PlaceAfterAvx2(m, place);
  }
};
#endif

using CountRun = RunCount (*)(const UnreadBytes&, size_t, RunOnState, int64_t, StateAtWord*);

RunCount CountRunPortable(const UnreadBytes& run, size_t lines, RunOnState at, int64_t place,
                          StateAtWord* starts) {
  return CountRunBody<PlacesPortably>(run, lines, at, place, starts, CountPlainWords);
}

#if defined(__x86_64__)
MVIEW_FORM_POPCNT RunCount CountRunPopcnt(const UnreadBytes& run, size_t lines, RunOnState at,
                                          int64_t place, StateAtWord* starts) {
  return CountRunBody<PlacesPortably>(run, lines, at, place, starts, CountPlainWords);
}

// Four 64-bit masks, a word to each lane, with the operators of uint64_t.
typedef uint64_t Lanes __attribute__((vector_size(32)));

// Words w to w + 3 of a bitmap, a word to each 64-bit lane.
MVIEW_FORM_AVX2 inline __m256i FourWords(const uint64_t* bits, size_t w) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + w));
}

// CountPlainWords() four words at a time, a word to each 64-bit lane of a
// vector, the bits reaching in from the word before read from one word
// back. Each lane's bytes not drawn are counted by nibbles: a table gives
// each nibble's bits, and the bytes of a lane are summed. AVX2 processors
// all have popcnt, which the words left over use.
MVIEW_FORM_AVX2 int64_t CountPlainWordsAvx2(const UnreadBytes& run, size_t first, size_t from,
                                            size_t to, int64_t* drawn, uint64_t& not_plain) {
  const uint64_t* const breaks = &run.Breaks(0);
  const uint64_t* const lf_of_crlf = &run.LfOfCrLf(0);
  const uint64_t* const first_set = &run.First(0);
  const uint64_t* const second_set = &run.Second(0);
  const __m256i nibble_bits = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                                               1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(15);
  const __m256i word_bits = _mm256_set1_epi64x(64);
  const __m256i none = _mm256_setzero_si256();
  __m256i bad_lanes = none;
  __m256i not_drawn_sum = none;
  size_t w = from;
  for (; w + 4 <= to; w += 4) {
    const __m256i b = FourWords(breaks, w), f = FourWords(first_set, w),
                  s = FourWords(second_set, w);
    const __m256i b_before = FourWords(breaks, w - 1), f_before = FourWords(first_set, w - 1);
    // NotDrawnIfPlain(), a lane a word.
    const PlainWordBits<Lanes> word = NotDrawnIfPlain<Lanes>(
        Lanes(b), Lanes(FourWords(lf_of_crlf, w)), Lanes(f), Lanes(s),
        Lanes(_mm256_srli_epi64(b_before, 63)), Lanes(_mm256_srli_epi64(f_before, 63)));
    bad_lanes = _mm256_or_si256(bad_lanes, __m256i(word.not_plain));
    const __m256i not_drawn = __m256i(word.not_drawn);
    const __m256i bits = _mm256_add_epi8(
        _mm256_shuffle_epi8(nibble_bits, _mm256_and_si256(not_drawn, low_nibbles)),
        _mm256_shuffle_epi8(nibble_bits,
                            _mm256_and_si256(_mm256_srli_epi16(not_drawn, 4), low_nibbles)));
    const __m256i lane_sums = _mm256_sad_epu8(bits, none);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(drawn + (w - first)),
                        _mm256_sub_epi64(word_bits, lane_sums));
    not_drawn_sum = _mm256_add_epi64(not_drawn_sum, lane_sums);
    // MayHoldCutLine() for the four.
    const __m256i ends_near =
        _mm256_or_si256(_mm256_or_si256(b, b_before), FourWords(breaks, w - 2));
    bad_lanes = _mm256_or_si256(bad_lanes, _mm256_cmpeq_epi64(ends_near, none));
    if (!_mm256_testz_si256(bad_lanes, bad_lanes)) {
      not_plain |= 1;
      return 0;
    }
  }
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(not_drawn_sum),
                                       _mm256_extracti128_si256(not_drawn_sum, 1));
  const auto not_drawn_total =
      static_cast<int64_t>(_mm_cvtsi128_si64(halves) + _mm_extract_epi64(halves, 1));
  const int64_t total = 64 * static_cast<int64_t>(w - from) - not_drawn_total;
  return total + CountPlainWords(run, first, w, to, drawn, not_plain);
}

MVIEW_FORM_AVX2 RunCount CountRunAvx2(const UnreadBytes& run, size_t lines, RunOnState at,
                                      int64_t place, StateAtWord* starts) {
  return CountRunBody<PlacesWithAvx2>(run, lines, at, place, starts, CountPlainWordsAvx2);
}
#endif

// The count's form for `form`, or the portable one where this build has
// no other.
CountRun CountRunIn(CountForm form) {
#if defined(__x86_64__)
  switch (form) {
    case CountForm::kAvx2:
      return CountRunAvx2;
    case CountForm::kPopcnt:
      return CountRunPopcnt;
    case CountForm::kPortable:
      break;
  }
#else
  (void)form;
#endif
  return CountRunPortable;
}

}  // namespace

CountForm BestCountForm() {
#if defined(__x86_64__)
  static const CountForm best = ThisCpu().avx2 && ThisCpu().popcnt ? CountForm::kAvx2
                                : ThisCpu().popcnt                 ? CountForm::kPopcnt
                                                                   : CountForm::kPortable;
  return best;
#else
  return CountForm::kPortable;
#endif
}

RunOnTaken TakeRunOn(TextFile& file, size_t lines, RunOnState& state, int64_t start_place,
                   CountForm form, ColourTable table) {
  static constexpr size_t kMaxWords = TextFile::kBufferSize / 64 + 1;
  StateAtWord* const starts = ThreadArray<StateAtWord, kMaxWords + 1>();
  const UnreadBytes run = file.Unread();
  if (run.empty()) return {0, start_place, 0, false, {run, 0, 0, 0, 0, 0, false, state, 0, form}};
  const size_t first = run.begin() / 64;
  const RunCount count = CountRunIn(form)(run, lines, state, start_place, starts);
  // The words before the last that the cursor moves on over kHidingCells
  // places from their start, and not back before where it stood, are
  // passed over: as many spaces as places, and their bells.
  // Only the starts the count noted are read (RunCount::noted_from).
  size_t resume = count.words_end - 1;
  while (resume > std::max(first, count.noted_from) &&
         !(count.place - starts[resume - first].place >= int64_t{kHidingCells} &&
           starts[resume - first].place >= start_place)) {
    --resume;
  }
  size_t spaces = 0;
  uint64_t bells_before = 0;
  if (resume > first) {
    const StateAtWord& start = starts[resume - first];
    spaces = static_cast<size_t>(start.place - start_place);
    if (!count.places_only) bells_before = start.bells;
  }
  auto carry_at = [&](size_t k) {
    return count.places_only ? PlainCarryAt(run, k, count.end, state.carry)
                       : starts[k - first].state.carry;
  };
  auto state_at = [&](size_t k) {
    return RunOnState{carry_at(k), AttributeAt(run, k, count.end, state.attr, table, carry_at)};
  };
  const RunOnState at_resume = state_at(resume);
  if (count.ended < lines) {
    // The lines go on in the next read: the walk's state after the last
    // word, from a word whose state is exact. A plain run's states hold no
    // place in the line, but a line ends in any three words on end there,
    // so four words give it.
    const size_t from =
        count.places_only ? std::max(resume, count.words_end - std::min(count.words_end, size_t{4}))
                    : count.words_end - 1;
    state = WalkWords(run, from, count.words_end, count.end, from == resume ? at_resume : state_at(from),
                      table, [](const WordMasks&, const uint8_t*, uint8_t) {});
  }
  file.Consume(count.end);
  // Plain lines that draw nothing leave the screen and the cursor as they
  // were.
  const bool draws = !(count.places_only && count.place == start_place);
  // A plain run holds no bell; another's count notes the bells before each
  // word.
  const bool rings = !count.places_only && count.bells > starts[resume - first].bells;
  const int64_t moves = count.place - (start_place + static_cast<int64_t>(spaces));
  return {count.ended, count.place, count.bells, draws,
          {run, resume, count.words_end, count.end, spaces, bells_before, rings, at_resume, moves, form}};
}

}  // namespace mview

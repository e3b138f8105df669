// The run-on stream's last pass: a piece's words drawn (DrawRunOnPiece()).
//
// Two writers. The plain one hands every drawn character, bell and
// backspace in its order, each with its attribute, to the console's writer
// (Console::WriteCells()). The fast one, SettledCells, first lays the
// piece's drawn characters on cells of its own, each where the cursor
// stands when it comes, so that a later one on the same place wins, and
// then writes what is left on them once, from the leftmost cell to the
// rightmost, and places the cursor. It is taken for every piece whose
// cursor moves on few enough places for its cells (which the pass-over
// leaves for nearly all), by the processor forms with popcnt (a stretch
// between backspaces at a time) and AVX2 (a word's walk at once, a byte to
// a lane, where it stays on its row); the plain one for the rest and by the portable form. Why the fast
// one may cut corners is written at SettledCells.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/cpu.h"
#include "console/console.h"
#include "files/byte_scan.h"
#include "viewer/cursor_places.h"
#include "viewer/run_on.h"
#include "viewer/run_on_words.h"

namespace mview {
namespace {

using namespace run_on_words;

// The plain writer of lines running on: the bytes of each word that a mask
// picks, drawn characters, bells and backspaces alike, each with its
// attribute, gathered and written at once.
class RunOnWriter {
 public:
  explicit RunOnWriter(Console& console) : console_(console) {}
  ~RunOnWriter() = default;
  RunOnWriter(const RunOnWriter&) = delete;
  RunOnWriter& operator=(const RunOnWriter&) = delete;

  // The word's bytes of `mask`, each in its attribute in `attrs`, or all
  // in attrs[0] when `uniform`.
  void Add(const uint8_t* word, const uint8_t* attrs, uint64_t mask, bool uniform) {
    if (mask == 0) return;
    if (used_ + 64 > kGathered) Flush();
    if (~mask == 0) {
      std::memcpy(ch_ + used_, word, 64);
      std::memcpy(attrs_ + used_, attrs, 64);
      used_ += 64;
      return;
    }
    if (uniform) {
      Fill64(attrs_ + used_, attrs[0]);
    } else {
      gather_(attrs_ + used_, attrs, mask);
    }
    used_ += gather_(ch_ + used_, word, mask);
  }
  void Flush() {
    if (used_ == 0) return;
    console_.WriteCells(PaddedBytes::WithRoomBehind(ch_, used_),
                        PaddedBytes::WithRoomBehind(attrs_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kGathered = 4096;
  Console& console_;
  const GatherFunction gather_ = BestGatherMarked();
  size_t used_ = 0;
  uint8_t ch_[kGathered + PaddedBytes::kRoom];
  uint8_t attrs_[kGathered + PaddedBytes::kRoom];
};

// The bells of a word the plain writer leaves out, rung apart
// (DrawRunOnPiece()): every bell but one that is the word's last byte
// written.
//
// Why this is exact: a bell touches no cell and leaves the cursor where it
// stands (StepCursor()), so the cells and the cursor after the rest are
// those after the whole, and the bells rung are counted all the same. The
// one thing a bell leaves is its attribute, as the text attribute when it
// is the last byte written; the writer writes whole words and is flushed
// only between them, so keeping a word's last byte written keeps the last
// byte of every write. The writer then takes fewer bytes, in longer pieces
// between backspaces. Its reference is the character-by-character drawing
// (ViewFilePlainly(), display.h), which the display tests compare it with.
inline uint64_t BellsLeftOut(const WordMasks& m, uint64_t written) {
  const uint64_t last = uint64_t{1} << (63 - __builtin_clzll(written));
  return m.bells & ~last;
}

// The fast writer: a piece's drawn characters laid on cells of its own,
// each where the cursor stands when it comes (StepCursor(): one on for a
// drawn character, wrapping to the next row; one back for a backspace but
// at column 1), the last on a place winning; then written onto the console
// once. Places count from column 1 of the row the piece starts on (the
// console's cursor row then), 80 to a row.
//
// Why it may cut corners. The cursor never goes up a row, so it passes from
// a row to the next once, by the character drawn in the row's last column:
// that cell is written once, and the screen scrolls (when the row is the
// last) in that character's attribute, as the plain writer's does. Every
// place from the piece's start to the highest the cursor reached but one
// is drawn at least once on the way up, so the cells from the start to
// there are one stretch, written from the start in their order: their rows
// come round and scroll exactly where the plain writer's did, and each
// holds its last character. Only places before the start, on the start's
// row (a backspace stops at column 1), may be drawn apart, with places not
// drawn between them, which must keep what the screen has: those are
// written a stretch at a time, each after moving the cursor to it. The
// cursor then goes back from the highest place to where the piece leaves
// it, on the same row (its row is the highest place's). What else a piece
// leaves: the bells (rung after it, as the plain writer's left out are) and
// the text attribute, the last byte written's (set at the end). Its
// reference is the character-by-character drawing (ViewFilePlainly()),
// which the display tests and the display's fuzzer compare it with on
// every shape of file.
class SettledCells {
 public:
  static constexpr int64_t kCells = 4096;

  // Whether the cells hold a piece whose cursor moves on `moves` places
  // (the count's), from any column: its highest place is on its last row.
  static bool Hold(int64_t moves) { return moves >= -kColumns && moves + 3 * kColumns <= kCells; }

  explicit SettledCells(int start) : start_(start), pos_(start), lowest_(start), highest_(start) {}

  // A word's drawn characters (`drawn`, each in its attribute) and
  // backspaces. `Walk` gives the cursor's column after each byte where it
  // can (cursor_places.h).
  template <typename Walk, typename Attributes>
  [[gnu::always_inline]] void Add(const uint8_t* bytes, const Attributes& attrs, uint64_t drawn,
                                  uint64_t backspaces) {
    alignas(16) uint8_t filled[64 + 64];
    bool uniform;
    if (backspaces == 0) {
      if (drawn == 0) return;
      const uint8_t* each = attrs.Each(filled, uniform);
      AddRun(bytes, each, uniform, drawn);
      return;
    }
    if (drawn == 0) {  // back, as far as the row's start
      pos_ -= std::min<int64_t>(pos_ - floor_, __builtin_popcountll(backspaces));
      lowest_ = std::min(lowest_, pos_);
      return;
    }
    // A few backspaces are cheaper taken one at a time.
    WordLevels levels;
    if (__builtin_popcountll(backspaces) > 2 &&
        Walk::Levels(drawn, backspaces, static_cast<int>(pos_ - floor_), levels)) {
      // Where the walk draws on few places over and over, the last at each
      // are found a place at a time, and only they are laid.
      const int places = levels.highest - levels.lowest;
      AddByLevels(bytes, attrs,
                  2 * places < __builtin_popcountll(drawn) ? Walk::LastAtEachPlace(levels, drawn)
                                                           : drawn,
                  levels);
      return;
    }
    const uint8_t* each = attrs.Each(filled, uniform);
    AddPlainly(bytes, each, uniform, drawn, backspaces);
  }

  void Emit(Console& console) const;

 private:
  // Drawn characters alone: one stretch from the cursor on. The gathers
  // write past the stretch, where cells drawn before may lie: then through
  // a copy.
  void AddRun(const uint8_t* bytes, const uint8_t* attrs, bool uniform, uint64_t drawn) {
    if (drawn == 0) return;
    const auto n = static_cast<int64_t>(__builtin_popcountll(drawn));
    if (highest_ <= pos_ + n) {
      Gather(ch_ + pos_, attr_ + pos_, bytes, attrs, uniform, drawn);
    } else {
      uint8_t ch[64 + 64], attr[64 + 64];
      Gather(ch, attr, bytes, attrs, uniform, drawn);
      std::memcpy(ch_ + pos_, ch, static_cast<size_t>(n));
      std::memcpy(attr_ + pos_, attr, static_cast<size_t>(n));
    }
    for (int64_t q = pos_; q < std::min(pos_ + n, start_); ++q) below_start_[q] = 1;
    pos_ += n;
    highest_ = std::max(highest_, pos_);
    floor_ = highest_ - highest_ % kColumns;
  }
  void Gather(uint8_t* ch, uint8_t* attr, const uint8_t* bytes, const uint8_t* attrs, bool uniform,
              uint64_t drawn) const {
    if (uniform) {
      Fill64(attr, attrs[0]);
    } else {
      gather_(attr, attrs, drawn);
    }
    gather_(ch, bytes, drawn);
  }

  // The drawn characters of `drawn` where the cursor stands before each,
  // from the walk's columns: the one before its own column after.
  template <typename Attributes>
  [[gnu::always_inline]] void AddByLevels(const uint8_t* bytes, const Attributes& attrs,
                                          uint64_t drawn, const WordLevels& levels) {
    for (; drawn != 0; drawn &= drawn - 1) {
      const int i = __builtin_ctzll(drawn);
      const int64_t q = pos_ + levels.after[i] - 1;
      ch_[q] = bytes[i];
      attr_[q] = attrs.At(i);
      below_start_[std::min<int64_t>(q, kColumns)] = 1;
    }
    lowest_ = std::min(lowest_, pos_ + levels.lowest);
    highest_ = std::max(highest_, pos_ + levels.highest);
    pos_ += levels.last;
  }

  // The drawn characters between backspaces a stretch at a time, and each
  // backspace.
  void AddPlainly(const uint8_t* bytes, const uint8_t* attrs, bool uniform, uint64_t drawn,
                  uint64_t backspaces) {
    for (;;) {
      const uint64_t before = backspaces != 0 ? (backspaces & (0 - backspaces)) - 1 : ~uint64_t{0};
      AddRun(bytes, attrs, uniform, drawn & before);
      drawn &= ~before;
      if (backspaces == 0) return;
      if (pos_ > floor_) {
        --pos_;
        lowest_ = std::min(lowest_, pos_);
      }
      backspaces &= backspaces - 1;
    }
  }

  // The cells [from, to) written from the cursor on.
  void Write(Console& console, int64_t from, int64_t to) const {
    console.WriteCells(PaddedBytes::WithRoomBehind(ch_ + from, static_cast<size_t>(to - from)),
                       PaddedBytes::WithRoomBehind(attr_ + from, static_cast<size_t>(to - from)));
  }

  const GatherFunction gather_ = BestGatherMarked();
  const int64_t start_;
  int64_t pos_;      // the cursor
  int64_t floor_ = 0;  // the start of the cursor's row
  int64_t lowest_;   // the lowest place the cursor reached, and the highest
  int64_t highest_;
  // Which places before the start have been drawn at (the last entry
  // stands for all the others).
  uint8_t below_start_[kColumns + 1] = {};
  uint8_t ch_[kCells + PaddedBytes::kRoom];
  uint8_t attr_[kCells + PaddedBytes::kRoom];
};

void SettledCells::Emit(Console& console) const {
  const uint8_t row = console.CursorRow();
  // The stretches drawn before the start, the last of them written with
  // the cells from the start on if it reaches there.
  int64_t from = start_;
  for (int64_t q = lowest_; q < start_;) {
    while (q < start_ && below_start_[q] == 0) ++q;
    int64_t end = q;
    while (end < start_ && below_start_[end] != 0) ++end;
    if (end == start_) {
      from = q;
      break;
    }
    console.MoveCursor(static_cast<uint8_t>(q + 1), row);
    Write(console, q, end);
    q = end;
  }
  if (from < highest_) {
    // (A move to where the cursor stands would lay the screen's pending
    // writes on its rows.)
    if (console.CursorColumn() != from + 1) console.MoveCursor(static_cast<uint8_t>(from + 1), row);
    Write(console, from, highest_);
  }
  // From the highest place back to the cursor's, on the same row.
  const auto column = static_cast<uint8_t>(pos_ - floor_ + 1);
  if (console.CursorColumn() != column) console.MoveCursor(column, console.CursorRow());
}

void DrawPlainly(Console& console, const RunOnPiece& piece, ColourTable table) {
  uint64_t bells = piece.bells_before;
  RunOnWriter writer(console);
  auto draw_words = [&](auto leaves_out_bells) {
    WalkWords(piece.run, piece.resume, piece.words_end, piece.end, piece.walk, table,
              [&](const WordMasks& m, const uint8_t* bytes, uint8_t attr) {
                uint64_t written = m.drawn | m.bells | m.backspaces;
                if (written == 0) return;
                if (leaves_out_bells && m.bells != 0) {
                  const uint64_t left_out = BellsLeftOut(m, written);
                  bells += static_cast<uint64_t>(__builtin_popcountll(left_out));
                  written &= ~left_out;
                }
                alignas(16) uint8_t attrs[64 + 64];
                const bool uniform = FillAttributes(m, bytes, attr, table, attrs);
                writer.Add(bytes, attrs, written, uniform);
              });
  };
  // Without bells among the words, the walk need not tell bells from
  // backspaces.
  if (piece.rings) {
    draw_words(std::true_type{});
  } else {
    draw_words(std::false_type{});
  }
  writer.Flush();
  if (bells > 0) console.RingBells(bells);
}

// The walk's columns of a word, in the writer's forms.
struct WalkPlainly {
  static bool Levels(uint64_t, uint64_t, int, WordLevels&) { return false; }
  static uint64_t LastAtEachPlace(const WordLevels&, uint64_t drawn) { return drawn; }
};
#if defined(__x86_64__)
struct WalkWithAvx2 {
  MVIEW_FORM_AVX2 static bool Levels(uint64_t drawn, uint64_t backspaces, int column,
                                     WordLevels& levels) {
    return WalkLevelsAvx2(drawn, backspaces, column, levels);
  }
  MVIEW_FORM_AVX2 static uint64_t LastAtEachPlace(const WordLevels& levels, uint64_t drawn) {
    return LastDrawnAtEachPlaceAvx2(levels, drawn);
  }
};
#endif

template <typename Walk>
[[gnu::always_inline]] inline void DrawSettlingBody(Console& console, const RunOnPiece& piece,
                                                    ColourTable table) {
  uint64_t bells = piece.bells_before;
  bool wrote = false;
  uint8_t last_attr = 0;
  SettledCells cells(console.CursorColumn() - 1);
  RunOnState walk = piece.walk;
  for (size_t v = piece.resume; v < piece.words_end; ++v) {
    const uint8_t* bytes = piece.run.base() + v * 64;
    const WordMasks m =
        ScanWord(WordOf(piece.run, v, BitsInRange(v, piece.run.begin(), piece.end)), walk.carry);
    const uint64_t written = m.drawn | m.bells | m.backspaces;
    if (written != 0) {
      bells += static_cast<uint64_t>(__builtin_popcountll(m.bells));
      // Each byte's attribute found alone where a word draws on few places
      // and changes it often, else all at once.
      const WordAttributes attrs{m, bytes, walk.attr, table};
      wrote = true;
      if (m.backspaces != 0 && __builtin_popcountll(m.codes | m.starts) > 2) {
        last_attr = attrs.At(63 - __builtin_clzll(written));
        cells.Add<Walk>(bytes, attrs, m.drawn, m.backspaces);
      } else {
        alignas(16) uint8_t each[64 + 64];
        bool uniform;
        attrs.Each(each, uniform);
        last_attr = each[63 - __builtin_clzll(written)];
        cells.Add<Walk>(bytes, FilledAttributes{each, uniform}, m.drawn, m.backspaces);
      }
    }
    walk.attr = AttributeAfter(m, bytes, walk.attr, table);
  }
  cells.Emit(console);
  if (wrote) console.SetTextAttribute(last_attr);
  if (bells > 0) console.RingBells(bells);
}

void DrawSettling(Console& console, const RunOnPiece& piece, ColourTable table) {
  DrawSettlingBody<WalkPlainly>(console, piece, table);
}

#if defined(__x86_64__)
MVIEW_FORM_AVX2 void DrawSettlingAvx2(Console& console, const RunOnPiece& piece,
                                      ColourTable table) {
  DrawSettlingBody<WalkWithAvx2>(console, piece, table);
}
#endif

}  // namespace

void DrawRunOnPiece(Console& console, const RunOnPiece& piece, ColourTable table) {
  if (piece.spaces > 0) console.WriteSpaces(piece.spaces);
  // The portable form keeps the plain writer, so that each writer is
  // drawn by a form the tests and the fuzzer compare with the plain drawing.
  if (piece.form == CountForm::kPortable || !SettledCells::Hold(piece.moves)) {
    DrawPlainly(console, piece, table);
    return;
  }
#if defined(__x86_64__)
  if (piece.form == CountForm::kAvx2) {
    DrawSettlingAvx2(console, piece, table);
    return;
  }
#endif
  DrawSettling(console, piece, table);
}

}  // namespace mview

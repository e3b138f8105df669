// The display, in two forms that leave the same screen.
//
// The plain form follows the format's rules one character at a time: each
// shown character of line n goes to (column, n), both counted in 8 bits,
// in the attribute of its colour index. A position off the screen is
// ignored by the console, so such a character lands where the cursor
// stands.
//
// The fast form, ViewFile(), draws the same thing in runs and passes over
// what cannot show:
// - On a row of the screen the cursor needs placing only at a line's first
//   character, after a bell or backspace and after the character for column
//   0: every other position a character asks for is either where the
//   previous one left the cursor or off the screen. A bell touches no cell,
//   and a backspace that a placed character follows moves nothing that
//   stays, so neither is drawn until nothing but bells and backspaces
//   follow. An empty line draws nothing. A line whose column would come
//   round from 255 through 0 to 1 (a centred line of more than 81
//   characters) is drawn plainly.
// - On a row off the screen (26 to 255, or 0) nothing is placed, so the
//   lines until row 1 comes round again run on at the cursor as one stream
//   of characters. Of such a stream only its last 80 x 26 characters can
//   still show: a screenful and the row it began in scroll away whatever
//   came before, provided no backspace among them moves the cursor back.
//   So what comes before those characters is written as that many spaces,
//   which they then hide, and its bells are rung. A backspace before them
//   would move the cursor, so the passing stops short of the first.
// - Lines running on are taken in one of two ways. Lines of ordinary length
//   are handed over one by one, and those passed over are counted from the
//   marks of all of them at once. Short lines, and lines with bells,
//   backspaces or thick colour escapes, come as one stretch of the file's
//   buffer and are walked 64 bytes at a time from the marks of their
//   bytes: which bytes start lines, are escapes and their code characters,
//   are drawn, ring or move the cursor. The walk knows the format's rules
//   only in how it reads those marks; a word where an escape's code
//   character is itself an escape is walked a byte at a time by the rules.
//   What is drawn is gathered with each character's attribute and written
//   at once.
// The tests compare the two forms on files of every shape.
#include "viewer/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/popcount.h"
#include "files/byte_scan.h"
#include "files/search.h"
#include "files/text_file.h"
#include "viewer/markup.h"

namespace mview {
namespace {

// The plain form of one line, read whole into `line`.
void DrawLinePlainly(Console& console, std::span<const uint8_t> line, uint8_t row,
                     ColourTable table) {
  size_t i = FirstDrawn(line);
  uint8_t column = i == 1 ? CentringColumn(CountShown(line).count) : 1;
  uint8_t colour = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == kColourEscape) {
      if (i + 1 == line.size()) return;
      colour = ColourIndex(line[++i]);
      continue;
    }
    console.MoveCursor(column, row);
    console.SetTextAttribute(table[colour]);
    console.WriteChar(line[i]);
    ++column;
  }
}

// Escapes in a line from which its characters are gathered with their
// attributes and written at once rather than a run for each colour.
constexpr size_t kManyEscapes = 8;

// A line on a row of the screen, in runs: see the top of this file.
void DrawPlaced(Console& console, const TextLine& line, uint8_t row, ColourTable table) {
  const size_t length = line.size();
  size_t i = FirstDrawn(line.span());
  uint8_t column = 1;
  if (i == 1) {
    size_t shown = CountShown(line).count;
    column = CentringColumn(shown);
    if (column != 0 && ColumnComesRound(column, shown)) {
      DrawLinePlainly(console, line.span(), row, table);
      return;
    }
  }
  const MarkedBytes marks = line.first();
  if (i == 0 && length > 0 && marks.Next(0) == length) {
    // The commonest line: no marks, drawn from column 1 in one run.
    console.SetTextAttribute(table[0]);
    console.MoveCursor(1, row);
    console.WritePlain(line.Run(0, length));
    return;
  }
  if (const size_t escapes = length - i >= 2 * kManyEscapes ? line.second().Count(i) : 0;
      column != 0 && escapes >= kManyEscapes && marks.Count(i) == escapes) {
    // Many escapes but no bells or backspaces: the characters run on from
    // the first's place, each in its colour, and are written at once.
    uint8_t ch[kLongestLine + PaddedBytes::kRoom];
    uint8_t attrs[kLongestLine + PaddedBytes::kRoom];
    size_t n = 0;
    uint8_t attr = table[0];
    while (i < length) {
      const size_t stop = marks.Next(i);
      std::memcpy(ch + n, line.bytes() + i, stop - i);
      std::memset(attrs + n, attr, stop - i);
      n += stop - i;
      if (stop + 1 >= length) break;  // the end, or an escape last
      attr = table[ColourIndex(line[stop + 1])];
      i = stop + 2;
    }
    if (n > 0) {
      console.MoveCursor(column, row);
      console.WriteCells(PaddedBytes::WithRoomBehind(ch, n), PaddedBytes::WithRoomBehind(attrs, n));
    }
    return;
  }
  uint8_t attr = table[0];
  bool place = true;  // the cursor is not where `column` says
  // A bell touches no cell and leaves the cursor: the bells of a colour are
  // rung together, in its attribute, once its characters are drawn, and the
  // cursor is placed where the last of them asks only if nothing is drawn
  // after them (a place off the screen leaves it where it is).
  uint64_t bells = 0;
  uint8_t bell_column = 0;  // of the last bell on the screen since a character
  auto ring = [&] {
    if (bells == 0) return;
    if (bell_column != 0) console.MoveCursor(bell_column, row);
    bell_column = 0;
    console.SetTextAttribute(attr);
    console.RingBells(bells);
    bells = 0;
  };
  while (i < length) {
    uint8_t byte = line[i];
    if (byte == kColourEscape) {
      ring();
      if (i + 1 >= length) return;
      attr = table[ColourIndex(line[i + 1])];
      i += 2;
      continue;
    }
    if (byte == kBell) {
      ++bells;
      if (column >= 1 && column <= kColumns) bell_column = column;
      place = true;
      ++column;
      ++i;
      continue;
    }
    // A backspace that a character placed on the screen follows moves
    // nothing that stays: it touches no cell, and the character is placed.
    const uint8_t next_column = static_cast<uint8_t>(column + 1);
    if (byte == kBackspace && i + 1 < length && next_column >= 1 && next_column <= kColumns &&
        !kMarkedFirst.Holds(line[i + 1])) {
      place = true;
      ++column;
      ++i;
      continue;
    }
    // A character whose place is off the screen lands where the cursor
    // stands: where the last bell on the screen asked for it, if one did.
    if (bell_column != 0 && (column < 1 || column > kColumns)) {
      console.MoveCursor(bell_column, row);
    }
    bell_column = 0;
    console.SetTextAttribute(attr);
    if (place && byte != kBackspace && i + 1 < length && kMarkedFirst.Holds(line[i + 1])) {
      // One character between marks, as between bells: placed and written.
      console.WriteCharAt(column, row, byte);
      place = column == 0;
      ++column;
      ++i;
      continue;
    }
    if (place) console.MoveCursor(column, row);
    // A bell leaves the cursor where it stands and a backspace moves it
    // back, and a character for column 0 lands wherever the cursor stands:
    // the next character is placed again.
    place = byte == kBackspace || column == 0;
    if (byte == kBackspace) {
      console.WriteChar(byte);
      ++column;
      ++i;
      continue;
    }
    size_t end = column == 0 ? i + 1 : marks.Next(i + 1);
    console.WritePlain(line.Run(i, end));
    column = static_cast<uint8_t>(column + (end - i));
    i = end;
  }
  ring();
}

// A line on a row off the screen: its characters at the cursor, in runs.
// A bell there touches no cell and leaves the cursor: the characters around
// bells are gathered and written at once, and the bells rung apart.
void DrawRunningOn(Console& console, const TextLine& line, ColourTable table) {
  const size_t length = line.size();
  const MarkedBytes marks = line.first();
  size_t i = FirstDrawn(line.span());
  uint8_t attr = table[0];
  uint8_t gathered[kLongestLine + PaddedBytes::kRoom];
  size_t used = 0;
  uint64_t bells = 0;
  auto flush = [&] {
    if (used == 0 && bells == 0) return;
    // Every character, a bell too, is drawn in its colour's attribute.
    console.SetTextAttribute(attr);
    if (used > 0) {
      console.WritePlain(PaddedBytes::WithRoomBehind(gathered, used));
      used = 0;
    }
    if (bells > 0) {
      console.RingBells(bells);
      bells = 0;
    }
  };
  while (i < length) {
    size_t stop = marks.Next(i);
    if (stop > i) {
      if (used == 0 && bells == 0 && (stop == length || line[stop] != kBell)) {
        console.SetTextAttribute(attr);  // the usual case: nothing gathered
        console.WritePlain(line.Run(i, stop));
      } else {
        std::memcpy(gathered + used, line.bytes() + i, stop - i);
        used += stop - i;
      }
    }
    if (stop == length) break;
    if (line[stop] == kBell) {
      ++bells;
      i = stop + 1;
      continue;
    }
    flush();
    if (line[stop] == kColourEscape) {
      if (stop + 1 == length) return;
      attr = table[ColourIndex(line[stop + 1])];
      i = stop + 2;
    } else {
      console.SetTextAttribute(attr);
      console.WriteChar(line[stop]);
      i = stop + 1;
    }
  }
  flush();
}

// Characters written at the cursor after a cell that hide it, wherever the
// cursor stands: a screenful scrolls it off, with the row it began in.
constexpr size_t kHidingCells = size_t{kColumns} * (kRows + 1);

// Lines on rows off the screen, one after another: see the top of this file.
void DrawLinesRunningOn(Console& console, std::span<const TextLine> lines, ColourTable table) {
  // Lines of fewer bytes in all, line ends and all, than can hide a cell
  // hide nothing: all of them are drawn, with no count of what they show.
  if (lines.empty() || TextLine::Joined(lines.front(), lines.back()).size() < kHidingCells) {
    for (const TextLine& line : lines) DrawRunningOn(console, line, table);
    return;
  }
  size_t tail = lines.size();
  size_t tail_shown = 0;
  while (tail > 0 && tail_shown < kHidingCells) {
    Shown shown = CountShown(lines[tail - 1]);
    if (shown.moves_cursor) break;
    tail_shown += shown.count;
    --tail;
  }
  std::optional<size_t> passed;
  if (tail > 0 && tail_shown >= kHidingCells) passed = CountShownTogether(lines.first(tail));
  if (passed) {
    console.WriteSpaces(*passed);
    lines = lines.subspan(tail);
  }
  for (const TextLine& line : lines) DrawRunningOn(console, line, table);
}

// Lines running on, from a stretch of them handed out by the file at once:
// see the top of this file. A word of 64 bytes at a time, from its marks:
// which of its bytes start lines, are colour escapes or their code
// characters, are bells or backspaces, and which are drawn at the cursor.

// Where the walk stands between two words.
struct RunOnState {
  uint8_t attr;    // of the line at the word's end
  bool code_next;  // the word's last byte is an escape, its code character next
};

// A word's bytes by what they do. A word in which an escape's code
// character is itself an escape is walked a byte at a time instead.
struct WordMarks {
  uint64_t starts;
  uint64_t ends;
  uint64_t escapes;
  uint64_t movers;  // bells and backspaces
  uint64_t kept;    // drawn at the cursor
  bool byte_by_byte;
};

// The bits of a word that fall within the stretch.
uint64_t InStretch(const TextStretch& stretch, size_t word) {
  const size_t base = word * 64;
  const size_t lo = stretch.begin() > base ? stretch.begin() - base : 0;
  const size_t hi = std::min<size_t>(64, stretch.end() - base);
  return (~uint64_t{0} << lo) & (hi == 64 ? ~uint64_t{0} : ~(~uint64_t{0} << hi));
}

// Which rare bytes a stretch holds at all: the tests for them are left out
// without.
struct Rare {
  bool centre_mark;
  bool backspace;
};

WordMarks MarksOf(const TextStretch& stretch, size_t word, bool code_next, Rare rare) {
  const size_t base = word * 64;
  const size_t lo = stretch.begin() > base ? stretch.begin() - base : 0;
  const uint64_t in = InStretch(stretch, word);
  const uint64_t ends = stretch.Word(TextStretch::kLineEnds, word) & in;
  const uint64_t first = stretch.Word(TextStretch::kFirst, word) & in;
  const uint64_t escapes = stretch.Word(TextStretch::kSecond, word) & in;
  // A line starts after each line end but the CR of a CR LF, and at the
  // stretch's start.
  const uint64_t end_before =
      base > stretch.begin() ? stretch.Word(TextStretch::kLineEnds, word - 1) >> 63 : 0;
  uint64_t starts = (ends << 1 | end_before) & ~stretch.Word(TextStretch::kSecondOfCrLf, word);
  if (lo > 0 || base == stretch.begin()) starts |= uint64_t{1} << lo;
  starts &= in;
  // An escape's code character is the byte after it, unless that ends the line.
  const uint64_t codes = (escapes << 1 | uint64_t{code_next}) & ~ends & in;
  const uint64_t centre_marks =
      rare.centre_mark ? starts & BytesEqualTo(stretch.base() + base, kCentreMark) : 0;
  return {starts,
          ends,
          escapes,
          first & ~escapes & ~codes,
          in & ~ends & ~first & ~codes & ~centre_marks,
          (escapes & codes) != 0};
}

// The attribute an escape at `at` gives the rest of its line. An escape
// last in its line ends it, and the next line, which starts within two
// bytes, has the first colour's: the colour index of a line end.
uint8_t EscapeAttribute(const TextStretch& stretch, size_t at, ColourTable table) {
  return table[ColourIndex(stretch.base()[at + 1])];
}

// Where the walk is at a word's end when only its starts and escapes
// change it.
RunOnState StateAfter(const TextStretch& stretch, size_t word, const WordMarks& marks,
                      RunOnState state, ColourTable table) {
  const int last_start = marks.starts != 0 ? 63 - __builtin_clzll(marks.starts) : -1;
  const int last_escape = marks.escapes != 0 ? 63 - __builtin_clzll(marks.escapes) : -1;
  if (last_escape >= 0 && last_escape >= last_start) {
    state.attr = EscapeAttribute(stretch, word * 64 + static_cast<size_t>(last_escape), table);
  } else if (last_start >= 0) {
    state.attr = table[0];
  }
  state.code_next = last_escape == 63;
  return state;
}

// What a walk meets, in order: drawn bytes in runs, bells and backspaces.
// Counted for the words that may be passed over, or drawn.
struct CountedWord {
  size_t cells = 0;
  size_t bells = 0;
  bool backspace = false;
  void Run(const uint8_t*, size_t n, uint8_t) { cells += n; }
  void Bell(uint8_t) { ++bells; }
  void Backspace(uint8_t) { backspace = true; }
};

// Characters gathered from many lines, each with its attribute, and written
// at once: bells and backspaces among them in their places, as every
// character, a bell too, is drawn in its colour's attribute.
class RunOnWriter {
 public:
  explicit RunOnWriter(Console& console) : console_(console) {}
  ~RunOnWriter() = default;
  RunOnWriter(const RunOnWriter&) = delete;
  RunOnWriter& operator=(const RunOnWriter&) = delete;

  void Run(const uint8_t* bytes, size_t n, uint8_t attr) {
    bells_last_ = false;
    if (used_ + n > kGathered) Flush();
    std::memcpy(ch_ + used_, bytes, n);
    std::memset(attrs_ + used_, attr, n);
    used_ += n;
  }
  void Bell(uint8_t attr) { Run(&kBell, 1, attr); }
  void Backspace(uint8_t attr) { Run(&kBackspace, 1, attr); }
  // Bells rung apart from the cells, which they do not touch.
  void Bells(size_t n, uint8_t attr) {
    if (n == 0) return;
    bells_ += n;
    last_attr_ = attr;
    bells_last_ = true;
  }
  // The bytes of a word that `mask` picks, each in the attribute at its
  // place in `attrs`: in runs, or one by one where short lines leave them
  // scattered.
  // `uniform` says all of them are in the first's.
  void Cells(const uint8_t* word, const uint8_t* attrs, uint64_t mask, bool uniform) {
    if (mask == 0) return;
    bells_last_ = false;
    if (used_ + 64 > kGathered) Flush();
    uint64_t run_starts = mask & ~(mask << 1);
    run_starts &= run_starts - 1;
    if ((run_starts & (run_starts - 1)) != 0) {  // three runs or more
      if (uniform) {
        std::memset(attrs_ + used_, attrs[0], 64);
      } else {
        GatherMarked(attrs_ + used_, attrs, mask);
      }
      used_ += GatherMarked(ch_ + used_, word, mask);
      return;
    }
    while (mask != 0) {
      const int from = __builtin_ctzll(mask);
      const uint64_t rest = ~(mask >> from);
      const int n = rest == 0 ? 64 - from : __builtin_ctzll(rest);
      std::memcpy(ch_ + used_, word + from, static_cast<size_t>(n));
      std::memcpy(attrs_ + used_, attrs + from, static_cast<size_t>(n));
      used_ += static_cast<size_t>(n);
      mask &= n + from >= 64 ? 0 : ~uint64_t{0} << (n + from);
    }
  }
  void Flush() {
    if (used_ > 0) {
      console_.WriteCells(PaddedBytes::WithRoomBehind(ch_, used_),
                          PaddedBytes::WithRoomBehind(attrs_, used_));
      used_ = 0;
    }
    if (bells_ > 0) {
      // The attribute is the last thing's, a bell's or a cell's.
      if (bells_last_) console_.SetTextAttribute(last_attr_);
      console_.RingBells(bells_);
      bells_ = 0;
    }
  }

 private:
  static constexpr size_t kGathered = 4096;
  Console& console_;
  size_t used_ = 0;
  uint64_t bells_ = 0;
  uint8_t last_attr_ = 0;    // of the last bells
  bool bells_last_ = false;  // whether bells came after the last cell
  uint8_t ch_[kGathered + PaddedBytes::kRoom];
  uint8_t attrs_[kGathered + PaddedBytes::kRoom];
};

// One word's bytes a byte at a time, as the rules say.
template <typename Sink>
RunOnState WalkBytes(const TextStretch& stretch, size_t word, const WordMarks& marks,
                     RunOnState state, ColourTable table, Sink& sink) {
  const size_t base = word * 64;
  const size_t lo = stretch.begin() > base ? stretch.begin() - base : 0;
  const size_t hi = std::min<size_t>(64, stretch.end() - base);
  for (size_t bit = lo; bit < hi; ++bit) {
    const uint8_t byte = stretch.base()[base + bit];
    const uint64_t mask = uint64_t{1} << bit;
    if ((marks.starts & mask) != 0) {
      state.attr = table[0];
      if (byte == kCentreMark) continue;
    }
    if ((marks.ends & mask) != 0) {
      state.code_next = false;
      continue;
    }
    if (state.code_next) {
      state.code_next = false;
      continue;
    }
    if (byte == kColourEscape) {
      state.attr = EscapeAttribute(stretch, base + bit, table);
      state.code_next = true;
    } else if (byte == kBell) {
      sink.Bell(state.attr);
    } else if (byte == kBackspace) {
      sink.Backspace(state.attr);
    } else {
      sink.Run(stretch.base() + base + bit, 1, state.attr);
    }
  }
  return state;
}

// One word, from its marks.
RunOnState WalkWord(const TextStretch& stretch, size_t word, RunOnState state, Rare rare,
                    ColourTable table, RunOnWriter& sink) {
  const WordMarks marks = MarksOf(stretch, word, state.code_next, rare);
  if (marks.byte_by_byte) return WalkBytes(stretch, word, marks, state, table, sink);
  if (marks.kept == 0 && marks.movers == 0) return StateAfter(stretch, word, marks, state, table);
  // Each byte's attribute, from one escape to the next; an escape last in
  // its line changes nothing, since the line ends. A start resets the
  // attribute for what follows it, and one at an escape comes before it.
  // Each attribute is filled to the word's end, and the next overwrites it.
  const uint64_t end_next = stretch.Word(TextStretch::kLineEnds, word + 1) << 63;
  uint64_t breaks = marks.escapes & ~(marks.ends >> 1 | end_next);
  const bool uniform = breaks == 0 && (marks.starts == 0 || state.attr == table[0]);
  alignas(16) uint8_t attrs[128];
  size_t from = 0;
  while (from < 64) {
    const size_t at = breaks != 0 ? static_cast<size_t>(__builtin_ctzll(breaks)) : 63;
    const uint64_t through = at >= 63 ? ~uint64_t{0} : (uint64_t{2} << at) - 1;
    const uint64_t starts = marks.starts & (~uint64_t{0} << from) & through;
    if (starts != 0) {
      std::memset(attrs + from, state.attr, 64);
      from = static_cast<size_t>(__builtin_ctzll(starts));
      state.attr = table[0];
    }
    std::memset(attrs + from, state.attr, 64);
    if (breaks == 0) break;
    state.attr = EscapeAttribute(stretch, word * 64 + at, table);
    breaks &= breaks - 1;
    from = at + 1;
  }
  // Bells and backspaces go with the drawn bytes in their places; without
  // backspaces every mover is a bell, rung apart, in the attribute of the
  // last if it comes after the last drawn byte.
  const uint8_t* bytes = stretch.base() + word * 64;
  if (rare.backspace || marks.movers == 0) {
    uint64_t drawn = marks.kept | marks.movers;
    if (marks.movers != 0 && (marks.movers >> 63) == 0 && marks.movers << 1 == marks.kept &&
        (marks.movers & ~BytesEqualTo(bytes, kBackspace)) == 0) {
      // Only backspaces, each with a character after it: a backspace, a
      // character, a backspace and a character leave what the last two do,
      // so the word leaves what its last pair does.
      const uint64_t last = uint64_t{1} << (63 - __builtin_clzll(marks.movers));
      drawn = last | last << 1;
    }
    sink.Cells(bytes, attrs, drawn, uniform);
  } else {
    const int last_bell = 63 - __builtin_clzll(marks.movers);
    const size_t bells = static_cast<size_t>(__builtin_popcountll(marks.movers));
    if (marks.kept != 0 && 63 - __builtin_clzll(marks.kept) > last_bell) {
      sink.Bells(bells, attrs[last_bell]);
      sink.Cells(bytes, attrs, marks.kept, uniform);
    } else {
      sink.Cells(bytes, attrs, marks.kept, uniform);
      sink.Bells(bells, attrs[last_bell]);
    }
  }
  state.code_next = (marks.escapes >> 63) != 0;
  return state;
}

// What each word of a stretch draws, from the first on, until one with a
// backspace: that word's number, or the last's past the end.
struct StretchCount {
  static constexpr size_t kMaxWords = TextFile::kBufferSize / 64 + 2;
  uint16_t cells[kMaxWords];
  uint8_t bells[kMaxWords];
  RunOnState before[kMaxWords];  // where the walk stands at each word
  size_t backspace_word;
  Rare rare;
};

MVIEW_BUILT_WITH_AND_WITHOUT_POPCNT
void CountWords(const TextStretch& stretch, size_t first, size_t last, ColourTable table,
                StretchCount& count) {
  RunOnState state{table[0], false};
  count.backspace_word = last + 1;
  for (size_t word = first; word <= last; ++word) {
    count.before[word] = state;
    const WordMarks marks = MarksOf(stretch, word, state.code_next, count.rare);
    CountedWord counted;
    if (marks.byte_by_byte) {
      state = WalkBytes(stretch, word, marks, state, table, counted);
    } else {
      counted.cells = static_cast<size_t>(__builtin_popcountll(marks.kept));
      if (!count.rare.backspace)
        counted.bells = static_cast<size_t>(__builtin_popcountll(marks.movers));
      for (uint64_t m = count.rare.backspace ? marks.movers : 0; m != 0; m &= m - 1) {
        if (stretch.base()[word * 64 + static_cast<size_t>(__builtin_ctzll(m))] == kBell) {
          ++counted.bells;
        } else {
          counted.backspace = true;
        }
      }
      state = StateAfter(stretch, word, marks, state, table);
    }
    count.cells[word] = static_cast<uint16_t>(counted.cells);
    count.bells[word] = static_cast<uint8_t>(counted.bells);
    if (counted.backspace) {
      count.backspace_word = word;
      return;
    }
  }
}

// A stretch of lines on rows off the screen. Where its drawn characters,
// up to the first backspace, number a screenful and a row, the words before
// those that draw that many are passed over: their characters are written
// as as many spaces, which those words then hide, and their bells are rung.
void DrawStretchRunningOn(Console& console, const TextStretch& stretch, ColourTable table) {
  const size_t first = stretch.begin() / 64;
  const size_t last = (stretch.end() - 1) / 64;
  RunOnState state{table[0], false};
  size_t word = first;
  const uint8_t* const bytes = stretch.base() + stretch.begin();
  const size_t size = stretch.end() - stretch.begin();
  const Rare rare{std::memchr(bytes, kCentreMark, size) != nullptr,
                  std::memchr(bytes, kBackspace, size) != nullptr};
  if (size > kHidingCells) {
    StretchCount count;
    count.rare = rare;
    CountWords(stretch, first, last, table, count);
    size_t hiding = 0;
    size_t pass = count.backspace_word;
    while (pass > first && hiding < kHidingCells) hiding += count.cells[--pass];
    if (hiding >= kHidingCells && pass > first) {
      size_t spaces = 0;
      uint64_t rung = 0;
      for (size_t w = first; w < pass; ++w) {
        spaces += count.cells[w];
        rung += count.bells[w];
      }
      console.WriteSpaces(spaces);
      if (rung > 0) console.RingBells(rung);
      word = pass;
      state = count.before[pass];
    }
  }
  RunOnWriter writer(console);
  for (; word <= last; ++word) {
    state = WalkWord(stretch, word, state, rare, table, writer);
  }
  writer.Flush();
}

// Lines of at most this many bytes, their ends and all, are short: faster
// taken as stretches than line by line.
constexpr size_t kShort = 24;

// Whether a stretch's lines are all empty: its bytes all line ends.
bool OnlyLineEnds(const TextStretch& stretch) {
  for (size_t word = stretch.begin() / 64; word <= (stretch.end() - 1) / 64; ++word) {
    const uint64_t in = InStretch(stretch, word);
    if ((stretch.Word(TextStretch::kLineEnds, word) & in) != in) return false;
  }
  return true;
}

// Whether a stretch holds no marked byte and no centre mark: each of its
// lines is drawn from column 1 in one run, or not at all when empty.
bool OnlyPlainLines(const TextStretch& stretch) {
  for (size_t word = stretch.begin() / 64; word <= (stretch.end() - 1) / 64; ++word) {
    if ((stretch.Word(TextStretch::kFirst, word) & InStretch(stretch, word)) != 0) return false;
  }
  return std::memchr(stretch.base() + stretch.begin(), kCentreMark,
                     stretch.end() - stretch.begin()) == nullptr;
}

// The next `lines` lines, if they are all plain and short; as far as the
// first tells, else none. Longer lines are faster taken line by line.
TextStretch PlainShortLinesAhead(const TextFile& file, size_t lines) {
  const TextStretch first = file.LinesAhead(1);
  if (first.lines() == 0 || first.end() - first.begin() > kShort ||
      !(OnlyLineEnds(first) || OnlyPlainLines(first))) {
    return {};
  }
  TextStretch all = lines == 1 ? first : file.LinesAhead(lines);
  return OnlyLineEnds(all) || OnlyPlainLines(all) ? all : TextStretch();
}

// The lines running on ahead, to be walked a word at a time where that is
// the faster way: where they are short, where bells or backspaces lie among
// them, or colour escapes thick, as far as their first few lines tell.
// Lines of ordinary length are faster taken line by line, and none are
// handed out. After a stretch of short lines (`short_lines`), the next is
// looked at whole first.
TextStretch StretchToWalk(const TextFile& file, size_t lines, bool& short_lines) {
  constexpr size_t kProbe = 8;
  constexpr size_t kBytesAnEscape = 16;  // or fewer: escapes are thick
  if (short_lines) {
    TextStretch all = file.LinesAhead(lines);
    if (all.lines() > 0 && all.end() - all.begin() <= kShort * all.lines()) return all;
    short_lines = false;
  }
  const TextStretch probe = file.LinesAhead(std::min(lines, kProbe));
  if (probe.lines() == 0) return probe;
  const size_t size = probe.end() - probe.begin();
  bool walk = short_lines = size <= kShort * probe.lines();
  size_t escapes = 0;
  for (size_t word = probe.begin() / 64; !walk && word <= (probe.end() - 1) / 64; ++word) {
    const uint64_t in = InStretch(probe, word);
    const uint64_t first = probe.Word(TextStretch::kFirst, word) & in;
    const uint64_t second = probe.Word(TextStretch::kSecond, word) & in;
    escapes += static_cast<size_t>(__builtin_popcountll(second));
    walk = first != second || escapes * kBytesAnEscape >= size;
  }
  if (!walk) return {};
  return lines <= kProbe ? probe : file.LinesAhead(lines);
}

}  // namespace

namespace {

// The fast form over an open file.
void DrawFile(Console& console, TextFile& file, ColourTable table) {
  console.SetTextAttribute(15);
  console.ClearScreen();
  uint8_t row = 0;  // the last line's
  size_t reads = 0;
  bool short_lines = false;  // the last stretch walked was of short lines
  while (!file.AtEnd(where::kViewEndTest)) {
    const uint8_t next = NextRow(row);
    if (IsScreenRow(next)) {
      if (TextStretch plain = PlainShortLinesAhead(file, 26u - next); plain.lines() > 0) {
        // Lines without marks, each written from column 1 of its row, and
        // empty ones not at all.
        file.PassOver(plain);
        if (OnlyLineEnds(plain)) {
          row = static_cast<uint8_t>(row + plain.lines());
          continue;
        }
        plain.ForEachLine([&](const uint8_t* bytes, size_t size) {
          row = NextRow(row);
          if (size == 0) return;
          console.SetTextAttribute(table[0]);
          console.WritePlainAtRowStart(row, PaddedBytes::WithRoomBehind(bytes, size));
        });
        continue;
      }
      for (const TextLine& line : file.ReadLines(where::kViewReadLine, 26u - next)) {
        row = NextRow(row);
        DrawPlaced(console, line, row, table);
      }
    } else {
      const size_t running_on = LinesUntilRowOne(next);
      if (TextStretch stretch = StretchToWalk(file, running_on, short_lines); stretch.lines() > 0) {
        file.PassOver(stretch);
        DrawStretchRunningOn(console, stretch, table);
        row = static_cast<uint8_t>(row + stretch.lines());
      } else {
        std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine, running_on);
        DrawLinesRunningOn(console, lines, table);
        row = static_cast<uint8_t>(row + lines.size());
      }
    }
    // After each read, and while the lines are still to come.
    if (file.reads() != reads || NextRow(row) == next) {
      reads = file.reads();
      console.Progress();
    }
  }
  file.Close(where::kViewClose);
}

}  // namespace

void ViewFile(Console& console, std::string_view path, ColourTable table) {
  std::string name(path.substr(0, kMaxPathLength));
  try {
    TextFile file(kLongestLine, kMarkedFirst, kMarkedSecond);
    file.Open(name, where::kViewOpen);
    DrawFile(console, file, table);
  } catch (FailureStop& stop) {
    stop.path = name;
    throw;
  }
}

void ViewStandardInput(Console& console, ColourTable table) {
  try {
    TextFile file(kLongestLine, kMarkedFirst, kMarkedSecond);
    file.OpenStandardInput(where::kViewOpen);
    DrawFile(console, file, table);
  } catch (FailureStop& stop) {
    stop.standard_input = true;
    throw;
  }
}

void ViewFilePlainly(Console& console, std::string_view path, ColourTable table) {
  std::string name(path.substr(0, kMaxPathLength));
  TextFile file(kLongestLine);
  file.Open(name, where::kViewOpen);
  console.SetTextAttribute(15);
  console.ClearScreen();
  uint8_t line[kLongestLine];
  uint8_t row = 0;
  while (!file.AtEnd(where::kViewEndTest)) {
    size_t n = file.ReadLine(line, kLongestLine, where::kViewReadLine);
    row = NextRow(row);
    DrawLinePlainly(console, std::span<const uint8_t>(line, n), row, table);
  }
  file.Close(where::kViewClose);
}

}  // namespace mview

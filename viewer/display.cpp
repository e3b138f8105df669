// The display, in two forms that leave the same screen.
//
// The plain form follows the format's rules one character at a time: each
// shown character of line n goes to (column, n), both counted in 8 bits,
// in the attribute of its colour index. A position off the screen is
// ignored by the console, so such a character lands where the cursor
// stands.
//
// The fast form, ViewFile(), takes each line by the row it falls on, in
// one of two ways, and nothing else picks between them:
//
// - Rows of the screen (1 to 25): lines from TextFile::ReadLines(), each
//   drawn in runs by DrawPlaced(). The cursor needs placing only at a
//   line's first character, after a bell or backspace and after the
//   character for column 0: every other position a character asks for is
//   either where the previous one left the cursor or off the screen. A bell
//   touches no cell, and a backspace that a placed character follows moves
//   nothing that stays, so neither is drawn until nothing but bells and
//   backspaces follow. An empty line draws nothing. A line whose column
//   would come round from 255 through 0 to 1 (a centred line of more than 81
//   characters) is drawn plainly. A line without marks is one run. One
//   whose shown bytes all fall on its row short of the last column is
//   gathered with each one's attribute and placed at once, the cells of its
//   bells and backspaces left as they are (each takes a column and draws
//   nothing there, as neither moves a character that is placed after it),
//   the cursor left where the last one leaves it. One with many escapes and
//   no bells or backspaces is gathered and written at once. Each choice is
//   made from the line at hand.
//
// - Rows off the screen (26 to 255, and 0): nothing is placed there, so the
//   lines until row 1 comes round again run on at the cursor as one stream,
//   taken from the file's unread bytes a word of 64 at a time
//   (LaterDrawing::RunOn(), then DrawRunOnPiece()). The scanner (mark_scanner.h) tells from the file's
//   marks what each byte of a word does; a first pass counts, word by word,
//   where the cursor stands after it (one place on for a drawn character,
//   one back for a backspace but at column 1, none for a bell) and where the
//   lines run out. The cursor never goes up a row, and a cell is on no row
//   of the screen once the cursor has moved on kHidingCells places past it
//   (console/screen.h). So the words before the last from which the cursor
//   moves on that far are passed over: they are written as as many spaces as
//   the places they move the cursor on, which leave it where they would
//   have and are hidden with whatever they would have drawn, and their bells
//   are rung. This holds with backspaces among them or after them, as it
//   counts where the cursor ends up, not what was drawn; a word start the
//   cursor stands before its first place at is never taken, as no space
//   moves it back. The rest goes, drawn characters, bells and backspaces in
//   their order with each one's attribute, through one writer. The count
//   takes a shortcut twice, each from the marks of the words at hand: a
//   word without bells, backspaces, escapes after escapes or a cut is
//   counted without its full masks (CountPlainWord(), tested against
//   ScanWord()); and a run whose every word is such a word, with no line
//   long enough to be cut, is counted from each word's marks and the last
//   bits of the word before alone, since nothing else reaches across words
//   there (see CountRunBody()).
//
// What a later line hides is never drawn. The fast form keeps its drawing
// back (LaterDrawing): each line on a row of the screen and each piece of
// lines running on is queued with where it leaves the cursor, counted in
// places from the first row the screen showed and never coming round, and
// the lowest row the cursor has reached. The screen shows the 25 rows up to
// that lowest one, the cursor never leaves them, and a line placed on a row
// of the screen is placed among them; so a cell is on a row above the
// screen for good once the cursor has gone 25 rows below where it stood
// when the cell was drawn, and whatever was drawn up to then is hidden too.
// Queued drawing hidden that way is dropped: its bells are rung and the
// cursor is placed where it left it, and what comes after scrolls every row
// of the screen in again before the end (a row that shows at the end was
// first reached after it). The rest is drawn in its order before the file
// reads again, since a read ends the bytes the queue points into, when the
// queue is full, and at the end. Where the cursor is left follows from the
// file's marks: a piece's count gives it, and for a line on a row of the
// screen what it shows gives it when it shows no bell or backspace and its
// columns do not come round, else its plain drawing (DrawLinePlainly())
// taken for the cursor alone. (A line copied out of the buffer, one that
// lay across two reads, is drawn at once, with what is queued before it.)
// Of a typical file only the lines drawn just before each read and at the
// end are drawn.
//
// ViewWholeFile() draws onto a tall screen, whose rows never come round or
// run out: every line is on a row of the screen there, drawn by DrawPlaced()
// with rows counted in 64 bits.
//
// The tests compare the fast forms with the plain ones (ViewFilePlainly(),
// and whole_file.h's DrawWholeFile() for the tall screen) on files of every
// shape, and so does the display's fuzzer. Each processor form of the count
// (common/cpu.h) is tested directly where the processor has it.
#include "viewer/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/cpu.h"
#include "console/tall_screen.h"
#include "files/bit_search.h"
#include "files/byte_scan.h"
#include "files/search.h"
#include "files/text_file.h"
#include "viewer/cursor_places.h"
#include "viewer/mark_scanner.h"
#include "viewer/markup.h"

namespace mview {
namespace {

// A tall screen (console/tall_screen.h) taken as the console is by the
// drawing of a line on a row of the screen: each write a byte at a time.
class TallTarget {
 public:
  explicit TallTarget(TallScreen& screen) : screen_(screen) {}
  void MoveCursor(uint8_t column, int64_t row) { screen_.MoveCursor(column, row); }
  void SetTextAttribute(uint8_t attr) { screen_.set_text_attribute(attr); }
  void WriteChar(uint8_t byte) { screen_.Put(byte); }
  void WriteCharAt(uint8_t column, int64_t row, uint8_t byte) {
    screen_.MoveCursor(column, row);
    screen_.Put(byte);
  }
  void WritePlain(PaddedBytes run) {
    for (size_t i = 0; i < run.size(); ++i) screen_.Put(run.data()[i]);
  }
  void PlaceCells(uint8_t column, int64_t row, PaddedBytes ch, PaddedBytes attrs) {
    const uint8_t attr = screen_.text_attribute();
    const int at_column = screen_.cursor_column();
    const int64_t at_row = screen_.cursor_row();
    for (size_t i = 0; i < ch.size(); ++i) {
      if (ch.data()[i] == kBell || ch.data()[i] == kBackspace) continue;
      screen_.set_text_attribute(attrs.data()[i]);
      WriteCharAt(static_cast<uint8_t>(column + i), row, ch.data()[i]);
    }
    screen_.MoveCursor(at_column, at_row);
    screen_.set_text_attribute(attr);
  }
  void WritePlainAtRowStart(int64_t row, PaddedBytes run) {
    MoveCursor(1, row);
    WritePlain(run);
  }
  void WriteCells(PaddedBytes ch, PaddedBytes attrs) {
    for (size_t i = 0; i < ch.size(); ++i) {
      screen_.set_text_attribute(attrs.data()[i]);
      screen_.Put(ch.data()[i]);
    }
  }
  void RingBells(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) screen_.Put(kBell);
  }

 private:
  TallScreen& screen_;
};

// The plain form of one line, read whole into `line`.
template <typename Target, typename Row>
void DrawLinePlainly(Target& console, std::span<const uint8_t> line, Row row, ColourTable table) {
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

// A line with many escapes and no bells or backspaces from `i` on: its
// characters run on from the first's place, each in its colour, and are
// written at once. Nothing is drawn, and false given, if a bell or a
// backspace is among them.
template <typename Target, typename Row>
bool DrawManyEscapes(Target& console, const TextLine& line, size_t i, uint8_t column, Row row,
                     ColourTable table) {
  const size_t length = line.size();
  const MarkedBytes marks = line.first();
  uint8_t ch[kLongestLine + PaddedBytes::kRoom];
  uint8_t attrs[kLongestLine + PaddedBytes::kRoom];
  size_t n = 0;
  uint8_t attr = table[0];
  while (i < length) {
    const size_t stop = marks.Next(i);
    if (stop < length && line[stop] != kColourEscape) return false;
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
  return true;
}

// A line whose shown bytes from `i` on all fall on its row, from `column`
// on and short of the row's last column: gathered with each one's attribute
// and placed at once. Each drawn character lands in its own column, and a
// bell or backspace leaves its column's cell as it is; what the last shown
// byte leaves is the cursor's place (after a drawn character, on a bell,
// back one from a backspace but not past column 1), the text attribute its
// own. Nothing is drawn, and false given, if the shown bytes do not fit.
// Bytes of a line from which DrawWithinRow() takes them one at a time.
constexpr size_t kShortLine = 24;

template <typename Target, typename Row>
bool DrawWithinRow(Target& console, const TextLine& line, size_t i, uint8_t column, Row row,
                   ColourTable table) {
  const size_t length = line.size();
  const size_t room = kColumns - column;  // shown bytes that fit
  const MarkedBytes marks = line.first();
  uint8_t ch[kColumns + PaddedBytes::kRoom];
  uint8_t attrs[kColumns + PaddedBytes::kRoom];
  size_t n = 0;
  uint64_t bells = 0, controls = 0;
  uint8_t attr = table[0];
  if (length - i <= kShortLine) {
    // A byte at a time: fewer steps than from mark to mark.
    for (; i < length; ++i) {
      const uint8_t byte = line[i];
      if (byte == kColourEscape) {
        if (i + 1 >= length) break;  // an escape last ends the line
        attr = table[ColourIndex(line[++i])];
        continue;
      }
      if (n == room) return false;
      ch[n] = byte;
      attrs[n] = attr;
      ++n;
      bells += byte == kBell ? 1 : 0;
      controls += byte == kBell || byte == kBackspace ? 1 : 0;
    }
    i = length;
  }
  while (i < length) {
    const size_t stop = marks.Next(i);
    if (n + (stop - i) > room) return false;
    // In blocks of 16: the line has room behind it, and so has each run
    // here past the row's width.
    for (size_t k = 0; k < stop - i; k += 16) {
      std::memcpy(ch + n + k, line.bytes() + i + k, 16);
      std::memset(attrs + n + k, attr, 16);
    }
    n += stop - i;
    if (stop >= length) break;
    const uint8_t byte = line[stop];
    if (byte == kColourEscape) {
      if (stop + 1 >= length) break;  // an escape last ends the line
      attr = table[ColourIndex(line[stop + 1])];
      i = stop + 2;
      continue;
    }
    if (n == room) return false;
    ch[n] = byte;  // a bell or a backspace: its cell stays
    attrs[n] = attr;
    ++n;
    bells += byte == kBell ? 1 : 0;
    ++controls;
    i = stop + 1;
  }
  if (n == 0) return true;
  if (controls < n) {
    console.PlaceCells(column, row, PaddedBytes::WithRoomBehind(ch, n),
                       PaddedBytes::WithRoomBehind(attrs, n));
  }
  const uint8_t last = ch[n - 1];
  const auto at = static_cast<uint8_t>(column + n - 1);
  console.MoveCursor(last == kBell        ? at
                     : last == kBackspace ? std::max<uint8_t>(1, static_cast<uint8_t>(at - 1))
                                          : static_cast<uint8_t>(at + 1),
                     row);
  console.SetTextAttribute(attrs[n - 1]);
  if (bells > 0) console.RingBells(bells);
  return true;
}

// A line on a row of the screen, in runs: see the top of this file.
template <typename Target, typename Row>
void DrawPlaced(Target& console, const TextLine& line, Row row, ColourTable table) {
  const size_t length = line.size();
  size_t i = FirstDrawn(line.span());
  if (i == length) return;  // nothing shows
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
  if (column != 0 && marks.Next(i) == length) {
    // The commonest line: no marks, drawn from its column in one run.
    console.SetTextAttribute(table[0]);
    if (i == 0) {
      console.WritePlainAtRowStart(row, line.Run(0, length));
    } else {
      console.MoveCursor(column, row);
      console.WritePlain(line.Run(i, length));
    }
    return;
  }
  // A line that may fit its row: one that does, or one whose escapes may
  // take it back within it (each takes two bytes; the second set holds
  // every escape, and centre marks, so that its count is never short).
  if (column != 0 && column < kColumns) {
    const size_t room = kColumns - column;
    if ((length - i <= room || 2 * line.second().Count(i) >= length - i - room) &&
        DrawWithinRow(console, line, i, column, row, table)) {
      return;
    }
  }
  if (column != 0 && length - i >= 2 * kManyEscapes && marks.Count(i) >= kManyEscapes &&
      DrawManyEscapes(console, line, i, column, row, table)) {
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

// Lines on rows off the screen: see the top of this file.

// Where the run-on drawing stands between two words: the scanner's carry
// and the attribute of the line at hand.
struct RunOnState {
  ScanCarry carry;
  uint8_t attr;
};

// The bits of word `w` that hold bytes [begin, end).
uint64_t Present(size_t w, size_t begin, size_t end) {
  const size_t base = w * 64;
  const uint64_t from = begin > base ? ~uint64_t{0} << (begin - base) : ~uint64_t{0};
  const uint64_t to = end - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (end - base)) - 1;
  return from & to;
}

MarkedWord WordOf(const UnreadBytes& run, size_t w, uint64_t present) {
  return {run.base() + w * 64, present, run.Breaks(w), run.LfOfCrLf(w), run.First(w),
          run.Second(w)};
}

// The attribute at a word's end: that of the last code character or line
// start in it, or the one it began with.
// Without a branch: whether a word holds either is a coin toss.
uint8_t AttributeAfter(const WordMasks& m, const uint8_t* bytes, uint8_t attr, ColourTable table) {
  const uint64_t changes = m.codes | m.starts;
  const int last = 63 - __builtin_clzll(changes | 1);
  const uint8_t index = (m.codes >> last & 1) != 0 ? ColourIndex(bytes[last]) : 0;
  return changes != 0 ? table[index] : attr;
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

// The one writer of lines running on: the bytes of each word that a mask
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

// Each byte's attribute in a word: the state's up to the first code
// character or line start, then each one's from it on.
// Gives whether all are the first's.
bool FillAttributes(const WordMasks& m, const uint8_t* bytes, uint8_t attr, ColourTable table,
                    uint8_t (&attrs)[64 + 64]) {
  Fill64(attrs, attr);
  bool uniform = true;
  for (uint64_t changes = m.codes | m.starts; changes != 0; changes &= changes - 1) {
    const int at = __builtin_ctzll(changes);
    const uint8_t a = (m.codes >> at & 1) != 0 ? table[ColourIndex(bytes[at])] : table[0];
    if (a == attr) continue;  // a line start in the attribute at hand changes nothing
    Fill64(attrs + at, a);
    attr = a;
    uniform = false;
  }
  return uniform;
}

// Where each word of a run begins: the walk's state, the cursor's place and
// the bells rung before it.
struct WordStart {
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
    const WordMasks m = ScanWord(WordOf(run, v - 1, Present(v - 1, run.begin(), end)), carry);
    if ((m.codes | m.starts) != 0) return AttributeAfter(m, run.base() + (v - 1) * 64, attr, table);
  }
  return attr;
}

// What the first pass over a run of unread bytes found: where the lines
// run out (`end`, and one past the last word), how many ended, and the
// cursor's place after them.
struct RunCount {
  size_t end;
  size_t last;
  size_t ended;
  int64_t place;
  bool plain;  // only the places were noted, and not all (see CountRunBody())
  uint64_t bells = 0;  // rung by the whole run (none in a plain one)
};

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
  uint64_t rest = ends;
  for (size_t skip = lines - ended - 1; skip > 0; --skip) rest &= rest - 1;
  size_t stop = w * 64 + static_cast<size_t>(__builtin_ctzll(rest)) + 1;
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
  const uint64_t last_present = Present(last, begin, end);
  auto ends_in = [&](size_t w) { return breaks[w] & ~lf_of_crlf[w]; };
  auto count = [](uint64_t bits) { return static_cast<size_t>(__builtin_popcountll(bits)); };
  const uint64_t first_present = Present(first, begin, end);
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

// A word of a run that may be plain (see CountRunBody()), from its marks
// cut to its bytes in the run: line ends `b` (and `lf_of_crlf`, uncut),
// bytes of the first set `f` and of the second `s`; and what reaches into
// it from the word before, at the bit of its first byte in the run:
// `end_before` if a line end came last, `three_before` if a 3 did. Gives
// the bytes it does not draw if it is plain: line ends, escapes (each 3),
// their code characters (the byte after each 3, unless a line end) and
// centre marks (a 2 first in a line). Sets bits of `bad` if it is not: for
// a bell or a backspace, or a 3 after a 3. Sample, a line end before it:
//
//   bytes      aE1</CbE2      (E byte 3, C byte 2, '<' CR, '/' LF)
//   codes      001000001      the byte after each 3
//   starts     100001000      (b << 1 | end_before), less the LF of a CR LF
//   not drawn  011111011      b | f | codes | (starts & s & ~f)
[[gnu::always_inline]] inline uint64_t PlainNotDrawn(uint64_t b, uint64_t lf_of_crlf, uint64_t f,
                                                     uint64_t s, uint64_t end_before,
                                                     uint64_t three_before, uint64_t& bad) {
  const uint64_t codes = f << 1 | three_before;
  const uint64_t line_starts = (b << 1 | end_before) & ~lf_of_crlf;
  bad |= (f & ~s) | (f & codes);
  return b | f | codes | (line_starts & s & ~f);
}

// Whether word `w` of a run, and the two before it, hold no line end: a
// line among them may be cut at its 255th byte. A line that begins in the
// run and is cut has 256 bytes in the run without a line end, which hold
// three words wholly in the run, the last of them two words or more past
// the run's first word and short of its last: so the words between find
// every such line, each taken with the two before it. (A line begun before
// the run is looked at apart.)
[[gnu::always_inline]] inline uint64_t ThreeWithoutEnd(const uint64_t* breaks, size_t w) {
  return (breaks[w - 2] | breaks[w - 1] | breaks[w]) == 0 ? 1 : 0;
}

// The words [from, to) of a run that may be plain, every byte of them in
// the run and `from` two words or more past its first word `first`: the
// bytes each draws noted in `drawn` (counted from `first`), and their sum.
// Stops at the first word that is not plain, with `bad` set.
[[gnu::always_inline]] inline int64_t CountPlainWords(const UnreadBytes& run, size_t first,
                                                      size_t from, size_t to, int64_t* drawn,
                                                      uint64_t& bad) {
  const uint64_t* const breaks = &run.Breaks(0);
  const uint64_t* const lf_of_crlf = &run.LfOfCrLf(0);
  const uint64_t* const first_set = &run.First(0);
  const uint64_t* const second_set = &run.Second(0);
  int64_t total = 0;
  for (size_t w = from; w < to && bad == 0; ++w) {
    const uint64_t not_drawn = PlainNotDrawn(breaks[w], lf_of_crlf[w], first_set[w], second_set[w],
                                             breaks[w - 1] >> 63, first_set[w - 1] >> 63, bad);
    const int64_t d = 64 - __builtin_popcountll(not_drawn);
    drawn[w - first] = d;
    total += d;
    bad |= ThreeWithoutEnd(breaks, w);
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
// nothing before it; for any other run, each word's whole WordStart. In a
// run found plain, any three words on end that lie wholly in it, short of
// its last word, hold a line end (see ThreeWithoutEnd()).
template <typename CountPlain>
[[gnu::always_inline]] inline RunCount CountRunBody(const UnreadBytes& run, size_t lines,
                                                    RunOnState at, int64_t place, WordStart* starts,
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
    // escape, no three words on end without a line end (ThreeWithoutEnd()),
    // and a line begun before the run ending short of its 255th byte (so no
    // line is cut at its 255th byte). Then what a word draws follows from its marks and
    // the last bits of the word before's (PlainNotDrawn()), without a walk
    // from the run's start, and words can be counted apart. Each word's
    // drawn bytes are noted, and the places found from them back from the
    // end, as far as the pass-over looks; PlainCarryAt() gives the state.
    // The place in the line matters only for the cut, which does not come.
    int64_t* const drawn = ThreadArray<int64_t, kRunWords>();
    // A line begun before the run must end within its 255 bytes.
    const size_t first_end = NextSetBit(breaks, begin, run.end());
    uint64_t bad =
        at.carry.start_next || at.carry.in_line + (first_end - begin) <= kLongestLine ? 0 : 1;
    // The first word and the last may be cut, and are counted here with
    // the word after the first; those between by `count_plain_words`.
    auto count_word = [&](size_t w, uint64_t present, uint64_t end_before, uint64_t three_before)
        __attribute__((always_inline)) {
      const uint64_t not_drawn =
          PlainNotDrawn(breaks[w] & present, lf_of_crlf[w], first_set[w] & present,
                        second_set[w] & present, end_before, three_before, bad);
      drawn[w - first] = __builtin_popcountll(present & ~not_drawn);
      return drawn[w - first];
    };
    const int lo = static_cast<int>(begin % 64);
    int64_t total =
        count_word(first, Present(first, begin, end), uint64_t{at.carry.start_next} << lo,
                   uint64_t{at.carry.code_next} << lo);
    if (last - first > 1 && bad == 0) {
      const size_t last_word = last - 1;
      if (first + 1 < last_word) {
        total += count_word(first + 1, ~uint64_t{0}, breaks[first] >> 63, first_set[first] >> 63);
      }
      if (first + 2 < last_word) {
        total += count_plain_words(run, first, first + 2, last_word, drawn, bad);
      }
      total += count_word(last_word, Present(last_word, begin, end), breaks[last_word - 1] >> 63,
                          first_set[last_word - 1] >> 63);
    }
    if (bad == 0) {
      const int64_t after = place + total;
      int64_t at_start = after;
      for (size_t k = last; k-- > first;) {
        at_start -= drawn[k - first];
        starts[k - first].place = at_start;
        if (after - at_start >= int64_t{kHidingCells}) break;
      }
      return {end, last, ended, after, true, 0};
    }
  }
  // What each word does to the walk and the cursor. Only the first and the
  // last word may be cut.
  uint64_t bells = 0;
  for (size_t w = first; w < last; ++w) {
    starts[w - first] = {at, place, bells};
    const uint64_t present = w == first || w + 1 == last ? Present(w, begin, end) : ~uint64_t{0};
    const MarkedWord word{base + w * 64, present,      breaks[w],
                          lf_of_crlf[w], first_set[w], second_set[w]};
    int drawn;
    if (CountPlainWord(word, at.carry, drawn)) {
      place += drawn;
      continue;
    }
    const WordMasks m = ScanWord(word, at.carry);
    place = PlaceAfter(m, place);
    bells += static_cast<uint64_t>(__builtin_popcountll(m.bells));
  }
  return {end, last, ended, place, false, bells};
}

// The walk's state at the start of word `k` of a run the first pass found
// plain: from the last bits of the word before.
ScanCarry PlainCarryAt(const UnreadBytes& run, size_t k, size_t end, const ScanCarry& at_begin) {
  if (k == run.begin() / 64) return at_begin;
  const uint64_t present = Present(k - 1, run.begin(), end);
  const uint64_t b = run.Breaks(k - 1) & present;
  const uint64_t threes = run.First(k - 1) & run.Second(k - 1) & present;
  return {(b >> 63) != 0, (threes >> 63) != 0, 0};
}

using CountRun = RunCount (*)(const UnreadBytes&, size_t, RunOnState, int64_t, WordStart*);

RunCount CountRunPortable(const UnreadBytes& run, size_t lines, RunOnState at, int64_t place,
                          WordStart* starts) {
  return CountRunBody(run, lines, at, place, starts, CountPlainWords);
}

#if defined(__x86_64__)
MVIEW_FORM_POPCNT RunCount CountRunPopcnt(const UnreadBytes& run, size_t lines, RunOnState at,
                                          int64_t place, WordStart* starts) {
  return CountRunBody(run, lines, at, place, starts, CountPlainWords);
}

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
                                            size_t to, int64_t* drawn, uint64_t& bad) {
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
    // PlainNotDrawn(), a lane a word.
    const __m256i codes = _mm256_or_si256(_mm256_slli_epi64(f, 1), _mm256_srli_epi64(f_before, 63));
    const __m256i line_starts = _mm256_andnot_si256(
        FourWords(lf_of_crlf, w),
        _mm256_or_si256(_mm256_slli_epi64(b, 1), _mm256_srli_epi64(b_before, 63)));
    bad_lanes = _mm256_or_si256(
        bad_lanes, _mm256_or_si256(_mm256_andnot_si256(s, f), _mm256_and_si256(f, codes)));
    const __m256i not_drawn = _mm256_or_si256(
        _mm256_or_si256(b, f),
        _mm256_or_si256(codes, _mm256_and_si256(line_starts, _mm256_andnot_si256(f, s))));
    const __m256i bits = _mm256_add_epi8(
        _mm256_shuffle_epi8(nibble_bits, _mm256_and_si256(not_drawn, low_nibbles)),
        _mm256_shuffle_epi8(nibble_bits,
                            _mm256_and_si256(_mm256_srli_epi16(not_drawn, 4), low_nibbles)));
    const __m256i lane_sums = _mm256_sad_epu8(bits, none);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(drawn + (w - first)),
                        _mm256_sub_epi64(word_bits, lane_sums));
    not_drawn_sum = _mm256_add_epi64(not_drawn_sum, lane_sums);
    // ThreeWithoutEnd() for the four.
    const __m256i ends_near =
        _mm256_or_si256(_mm256_or_si256(b, b_before), FourWords(breaks, w - 2));
    bad_lanes = _mm256_or_si256(bad_lanes, _mm256_cmpeq_epi64(ends_near, none));
    if (!_mm256_testz_si256(bad_lanes, bad_lanes)) {
      bad |= 1;
      return 0;
    }
  }
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(not_drawn_sum),
                                       _mm256_extracti128_si256(not_drawn_sum, 1));
  const auto not_drawn_total =
      static_cast<int64_t>(_mm_cvtsi128_si64(halves) + _mm_extract_epi64(halves, 1));
  const int64_t total = 64 * static_cast<int64_t>(w - from) - not_drawn_total;
  return total + CountPlainWords(run, first, w, to, drawn, bad);
}

MVIEW_FORM_AVX2 RunCount CountRunAvx2(const UnreadBytes& run, size_t lines, RunOnState at,
                                      int64_t place, WordStart* starts) {
  return CountRunBody(run, lines, at, place, starts, CountPlainWordsAvx2);
}
#endif

// A piece of lines running on, counted and not yet drawn: the places it
// passes over as spaces and the bells rung among them, then the words its
// writer draws, from `resume` to one before `last`, the walk's state at
// `resume` in `walk`.
struct RunOnPiece {
  UnreadBytes run;
  size_t resume;
  size_t last;
  size_t end;  // one past its last byte
  size_t spaces;
  uint64_t bells_before;
  RunOnState walk;
};

// The walk over words [from, to) of a run whose bytes end at `end`, from
// `walk`: each word's masks and bytes handed to `on_word` with the
// attribute it starts in. Gives the walk's state after them.
template <typename OnWord>
RunOnState WalkWords(const UnreadBytes& run, size_t from, size_t to, size_t end, RunOnState walk,
                     ColourTable table, OnWord on_word) {
  for (size_t v = from; v < to; ++v) {
    const uint8_t* bytes = run.base() + v * 64;
    const WordMasks m = ScanWord(WordOf(run, v, Present(v, run.begin(), end)), walk.carry);
    on_word(m, bytes, walk.attr);
    walk.attr = AttributeAfter(m, bytes, walk.attr, table);
  }
  return walk;
}

void DrawRunOnPiece(Console& console, const RunOnPiece& piece, ColourTable table) {
  if (piece.spaces > 0) console.WriteSpaces(piece.spaces);
  if (piece.bells_before > 0) console.RingBells(piece.bells_before);
  RunOnWriter writer(console);
  WalkWords(piece.run, piece.resume, piece.last, piece.end, piece.walk, table,
            [&](const WordMasks& m, const uint8_t* bytes, uint8_t attr) {
              const uint64_t written = m.drawn | m.bells | m.backspaces;
              if (written == 0) return;
              alignas(16) uint8_t attrs[64 + 64];
              const bool uniform = FillAttributes(m, bytes, attr, table, attrs);
              writer.Add(bytes, attrs, written, uniform);
            });
  writer.Flush();
}

// Where the drawing has brought the cursor, in places 80 to a row from the
// first row the screen showed, never coming round; `lowest` is the lowest
// row the cursor has reached, so that the screen shows rows lowest - 24 to
// lowest.
struct CursorPlace {
  int64_t place;
  int64_t lowest;
  int64_t top() const { return lowest - (kRows - 1); }
  // Characters written where the cursor stands.
  void Advance(int64_t places) {
    place += places;
    lowest = std::max(lowest, place / kColumns);
  }
};

// What a line on a row of the screen does besides its cells.
struct LineEffect {
  bool shows;      // it writes anything at all
  uint64_t bells;  // how many bells it rings
};

// The plain drawing's console, for where a line leaves the cursor: a place
// on the screen moves the cursor there, one off it is ignored, and each
// byte moves it as the screen's Put() does (on for a drawn one, back for a
// backspace but at column 1, not at all for a bell).
class CursorTarget {
 public:
  explicit CursorTarget(CursorPlace& cursor) : cursor_(cursor) {}
  void MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
    cursor_.place = (cursor_.top() + row - 1) * kColumns + (column - 1);
  }
  void SetTextAttribute(uint8_t) {}
  void WriteChar(uint8_t byte) {
    effect_.shows = true;
    if (byte == kBackspace) {
      if (cursor_.place % kColumns != 0) --cursor_.place;
    } else if (byte == kBell) {
      ++effect_.bells;
    } else {
      cursor_.Advance(1);
    }
  }
  LineEffect effect() const { return effect_; }

 private:
  CursorPlace& cursor_;
  LineEffect effect_{false, 0};
};

// Where the line on `row` leaves the cursor, from its plain drawing.
LineEffect PlacedLineMovesPlainly(const TextLine& line, uint8_t row, CursorPlace& cursor) {
  static constexpr uint8_t kAnyColours[10] = {};
  CursorTarget target(cursor);
  DrawLinePlainly(target, line.span(), row, ColourTable(kAnyColours));
  return target.effect();
}

// The same, from what the line shows when it shows no bell or backspace and
// its columns count on from the first's without coming round to 1: each
// character in a column of the screen is placed there and moves the cursor
// on; one off the screen lands where the one before left it, but for the
// first in column 0, which lands where the cursor stood.
LineEffect PlacedLineMoves(const TextLine& line, uint8_t row, CursorPlace& cursor) {
  const Shown shown = CountShown(line);
  uint8_t column = FirstDrawn(line.span()) == 1 ? CentringColumn(shown.count) : 1;
  if (shown.moves_cursor || (column != 0 && ColumnComesRound(column, shown.count))) {
    return PlacedLineMovesPlainly(line, row, cursor);
  }
  if (shown.count == 0) return {false, 0};
  auto count = static_cast<int64_t>(shown.count);
  if (column == 0) {
    cursor.Advance(1);
    column = 1;
    if (--count == 0) return {true, 0};
  }
  cursor.place = (cursor.top() + row - 1) * kColumns + (column - 1);
  cursor.Advance(count);
  return {true, 0};
}

// The fast form's drawing, kept back until it is known whether what comes
// after hides it (see the top of this file). Lines on rows of the screen
// and pieces of lines running on are queued, each with where it leaves the
// cursor; those the cursor has since gone 25 rows below are dropped, with
// their bells kept to ring, and the rest drawn in their order when the file
// is about to read again (which ends the bytes they point into), when the
// queue is full, or at the end.
class LaterDrawing {
 public:
  LaterDrawing(Console& console, ColourTable table) : console_(console), table_(table) {
    Resync();
  }
  LaterDrawing(const LaterDrawing&) = delete;
  LaterDrawing& operator=(const LaterDrawing&) = delete;

  // Lines on rows `row`, `row` + 1 and on of the screen, from `buffer` (the
  // file's unread bytes when they were read): queued when they lie in the
  // file's buffer, else (a line copied out of it) drawn now.
  void Place(std::span<const TextLine> lines, uint8_t row, const UnreadBytes& buffer) {
    if (lines.empty()) return;
    if (lines[0].bytes() < buffer.base() ||
        lines[0].bytes() >= buffer.base() + TextFile::kBufferSize) {
      Flush();
      for (const TextLine& line : lines) DrawPlaced(console_, line, row++, table_);
      Resync();
      return;
    }
    CursorPlace after = cursor_;
    LineEffect effect{false, 0};
    for (size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].size() == 0) continue;  // it draws nothing
      const LineEffect e = PlacedLineMoves(lines[k], static_cast<uint8_t>(row + k), after);
      effect.shows |= e.shows;
      effect.bells += e.bells;
    }
    if (!effect.shows) return;
    MakeRoom(lines.size());
    items_.push_back(Item{after, effect.bells, static_cast<uint32_t>(lines_.size()),
                          static_cast<uint32_t>(lines.size()), row, false});
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    Moved(after);
  }

  // The lines running on in the file's unread bytes, up to `lines` of them:
  // counted, queued, and moved past. Gives how many ended.
  size_t RunOn(TextFile& file, size_t lines, RunOnState& state, CountRun count_run) {
    static constexpr size_t kMaxWords = TextFile::kBufferSize / 64 + 1;
    WordStart* const starts = ThreadArray<WordStart, kMaxWords + 1>();
    const UnreadBytes run = file.Unread();
    if (run.empty()) return 0;
    const size_t first = run.begin() / 64;
    const int64_t top = cursor_.top();
    const int64_t place0 = cursor_.place - top * kColumns;
    const RunCount count = count_run(run, lines, state, place0, starts);
    // The words before the last that the cursor moves on over kHidingCells
    // places from their start, and not back before where it stood, are
    // passed over: as many spaces as places, and their bells.
    size_t resume = count.last - 1;
    while (resume > first &&
           !(count.place - starts[resume - first].place >= int64_t{kHidingCells} &&
             starts[resume - first].place >= place0)) {
      --resume;
    }
    size_t spaces = 0;
    uint64_t bells_before = 0;
    if (resume > first) {
      const WordStart& start = starts[resume - first];
      spaces = static_cast<size_t>(start.place - place0);
      if (!count.plain) bells_before = start.bells;
    }
    auto carry_at = [&](size_t k) {
      return count.plain ? PlainCarryAt(run, k, count.end, state.carry)
                         : starts[k - first].state.carry;
    };
    auto state_at = [&](size_t k) {
      return RunOnState{carry_at(k), AttributeAt(run, k, count.end, state.attr, table_, carry_at)};
    };
    const RunOnState at_resume = state_at(resume);
    if (count.ended < lines) {
      // The lines go on in the next read: the walk's state after the last
      // word, from a word whose state is exact. A plain run's states hold no
      // place in the line, but a line ends in any three words on end there,
      // so four words give it.
      const size_t from =
          count.plain ? std::max(resume, count.last - std::min(count.last, size_t{4}))
                      : count.last - 1;
      state = WalkWords(run, from, count.last, count.end, from == resume ? at_resume : state_at(from),
                        table_, [](const WordMasks&, const uint8_t*, uint8_t) {});
    }
    file.Consume(count.end);
    // Plain lines that draw nothing leave the screen and the cursor as they
    // were.
    if (count.plain && count.place == place0) return count.ended;
    CursorPlace after = cursor_;
    after.place = top * kColumns;
    after.Advance(count.place);
    MakeRoom();
    items_.push_back(Item{after, count.bells, static_cast<uint32_t>(pieces_.size()), 1, 0, true});
    pieces_.push_back({run, resume, count.last, count.end, spaces, bells_before, at_resume});
    Moved(after);
    return count.ended;
  }

  // Draws what is queued and not hidden, in its order.
  void Flush() {
    if (skipped_) {
      // What was dropped leaves the cursor where the last of it did, on a
      // screen whose every row what is drawn after it scrolls in again.
      if (skipped_bells_ > 0) console_.RingBells(skipped_bells_);
      console_.MoveCursor(
          static_cast<uint8_t>(skipped_at_.place % kColumns + 1),
          static_cast<uint8_t>(skipped_at_.place / kColumns - skipped_at_.top() + 1));
      skipped_ = false;
      skipped_bells_ = 0;
    }
    for (size_t i = head_; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (item.piece) {
        DrawRunOnPiece(console_, pieces_[item.first], table_);
        continue;
      }
      for (uint32_t k = 0; k < item.count; ++k) {
        DrawPlaced(console_, lines_[item.first + k], static_cast<uint8_t>(item.row + k), table_);
      }
    }
    Clear();
  }

 private:
  static constexpr size_t kMaxQueued = 1024;  // items, and lines
  static constexpr size_t kMaxPieces = 64;   // about one a cycle of 256 lines

  // Queued lines, `count` of them from lines_[first] on rows from `row` on,
  // or the piece pieces_[first].
  struct Item {
    CursorPlace after;
    uint64_t bells;  // rung if it is dropped
    uint32_t first;
    uint32_t count;
    uint8_t row;
    bool piece;
  };

  // Room for one more item and piece and `lines` more lines: dropped items
  // given up or, if none, all drawn.
  void MakeRoom(size_t lines = 0) {
    auto full = [&] {
      return items_.size() == kMaxQueued || lines_.size() + lines > kMaxQueued ||
             pieces_.size() == kMaxPieces;
    };
    if (!full()) return;
    Compact();
    if (full()) Flush();
  }

  // The cursor has moved to `after`. A cell on a row the cursor has since
  // gone 25 rows below is off the screen for good, and so is all that was
  // drawn before it: those items are dropped from the front.
  void Moved(const CursorPlace& after) {
    cursor_ = after;
    while (head_ < items_.size() && cursor_.lowest - items_[head_].after.lowest >= kRows) {
      skipped_ = true;
      skipped_at_ = items_[head_].after;
      skipped_bells_ += items_[head_].bells;
      ++head_;
    }
    if (head_ == items_.size()) Clear();
  }

  // Nothing queued.
  void Clear() {
    items_.clear();
    lines_.clear();
    pieces_.clear();
    head_ = 0;
  }

  // Gives up the dropped items' room.
  void Compact() {
    if (head_ == 0) return;
    uint32_t lines_from = static_cast<uint32_t>(lines_.size());
    uint32_t pieces_from = static_cast<uint32_t>(pieces_.size());
    for (size_t i = head_; i < items_.size(); ++i) {
      uint32_t& from = items_[i].piece ? pieces_from : lines_from;
      from = std::min(from, items_[i].first);
    }
    for (size_t i = head_; i < items_.size(); ++i) {
      items_[i].first -= items_[i].piece ? pieces_from : lines_from;
    }
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
    lines_.erase(lines_.begin(), lines_.begin() + lines_from);
    pieces_.erase(pieces_.begin(), pieces_.begin() + pieces_from);
    head_ = 0;
  }

  // The cursor from the console, with nothing queued, in a frame of rows
  // below any noted so far.
  void Resync() {
    cursor_.lowest += kRows;
    cursor_.place =
        (cursor_.top() + console_.CursorRow() - 1) * kColumns + (console_.CursorColumn() - 1);
  }

  Console& console_;
  const ColourTable table_;
  std::vector<Item> items_;
  std::vector<TextLine> lines_;
  std::vector<RunOnPiece> pieces_;
  size_t head_ = 0;  // items before it are dropped
  CursorPlace cursor_{0, kRows - 1};
  bool skipped_ = false;
  CursorPlace skipped_at_{0, 0};
  uint64_t skipped_bells_ = 0;
};

}  // namespace

namespace {

// The fast form over an open file.
void DrawFile(Console& console, TextFile& file, ColourTable table, CountRun count_run) {
  console.SetTextAttribute(15);
  console.ClearScreen();
  LaterDrawing later(console, table);
  uint8_t row = 0;  // the last line's
  size_t reads = 0;
  size_t running_on = 0;  // lines still to run on before row 1 comes round
  RunOnState state{};
  for (;;) {
    // The file's next look may read, which ends what it handed out.
    if (file.Unread().empty()) later.Flush();
    if (file.AtEnd(where::kViewEndTest)) break;
    const uint8_t next = NextRow(row);
    if (running_on > 0) {
      const size_t ended = later.RunOn(file, running_on, state, count_run);
      running_on -= ended;
      row = static_cast<uint8_t>(row + ended);
    } else if (IsScreenRow(next)) {
      const UnreadBytes buffer = file.Unread();
      const std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine, 26u - next);
      later.Place(lines, next, buffer);
      row = static_cast<uint8_t>(row + lines.size());
    } else {
      running_on = LinesUntilRowOne(next);
      state = RunOnState{ScanCarry{}, table[0]};
      continue;
    }
    // After each read, and while the lines are still to come.
    if (file.reads() != reads || NextRow(row) == next) {
      reads = file.reads();
      console.Progress();
    }
  }
  later.Flush();
  file.Close(where::kViewClose);
}

// The best form of the run-on count for this processor.
CountRun BestCountRun() {
#if defined(__x86_64__)
  static const CountRun best = ThisCpu().avx2 && ThisCpu().popcnt ? CountRunAvx2
                               : ThisCpu().popcnt                 ? CountRunPopcnt
                                                                  : CountRunPortable;
  return best;
#else
  return CountRunPortable;
#endif
}

void ViewFileCounting(Console& console, const FileName& path, ColourTable table,
                      CountRun count_run) {
  FileName name = path;
  if (name.path.size() > kMaxPathLength) name.path.resize(kMaxPathLength);
  try {
    TextFile file(kLongestLine, kMarkedFirst, kMarkedSecond);
    OpenFileName(file, name, where::kViewOpen);
    DrawFile(console, file, table, count_run);
  } catch (FailureStop& stop) {
    stop.path = name.path;
    throw;
  }
}

}  // namespace

void ViewFile(Console& console, const FileName& path, ColourTable table) {
  ViewFileCounting(console, path, table, BestCountRun());
}

void ViewFilePortably(Console& console, const FileName& path, ColourTable table) {
  ViewFileCounting(console, path, table, CountRunPortable);
}

#if defined(__x86_64__)
void ViewFileWithPopcnt(Console& console, const FileName& path, ColourTable table) {
  ViewFileCounting(console, path, table, CountRunPopcnt);
}

void ViewFileWithAvx2(Console& console, const FileName& path, ColourTable table) {
  ViewFileCounting(console, path, table, CountRunAvx2);
}
#endif

void DrawLinePlainly(TallScreen& screen, std::span<const uint8_t> line, int64_t row,
                     ColourTable table) {
  TallTarget target(screen);
  DrawLinePlainly(target, line, row, table);
}

void ViewWholeFile(TallScreen& screen, const FileName& path, ColourTable table) {
  FileName name = path;
  if (name.path.size() > kMaxPathLength) name.path.resize(kMaxPathLength);
  try {
    TextFile file(kLongestLine, kMarkedFirst, kMarkedSecond);
    OpenFileName(file, name, where::kViewOpen);
    TallTarget target(screen);
    int64_t row = 0;
    while (!screen.Full() && !file.AtEnd(where::kViewEndTest)) {
      std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine);
      if (lines.empty()) screen.Pause();
      for (const TextLine& line : lines) {
        screen.StartLine(++row);
        DrawPlaced(target, line, row, table);
        if (screen.Full()) break;
      }
    }
    file.Close(where::kViewClose);
  } catch (FailureStop& stop) {
    stop.path = name.path;
    throw;
  }
}

void ViewStandardInput(Console& console, ColourTable table) {
  try {
    TextFile file(kLongestLine, kMarkedFirst, kMarkedSecond);
    file.OpenStandardInput(where::kViewOpen);
    DrawFile(console, file, table, BestCountRun());
  } catch (FailureStop& stop) {
    stop.standard_input = true;
    throw;
  }
}

void ViewFilePlainly(Console& console, const FileName& path, ColourTable table) {
  FileName name = path;
  if (name.path.size() > kMaxPathLength) name.path.resize(kMaxPathLength);
  TextFile file(kLongestLine);
  OpenFileName(file, name, where::kViewOpen);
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

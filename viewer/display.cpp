#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/text_file.h"
#include "viewer/viewer.h"

namespace mview {
namespace {

constexpr uint8_t kCentreMark = 2;
constexpr uint8_t kColourEscape = 3;
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr size_t kMaxLine = 255;
// Runs are written straight from the lines, which have room to spare.
static_assert(kMarkBlock >= kWriteSlack);

uint8_t ColourIndex(uint8_t code) {
  return (code >= '0' && code <= '9') ? static_cast<uint8_t>(code - '0') : 0;
}

// What a line shows from byte `from` on: how many of its bytes are neither
// escapes nor their code characters, up to an escape last in the line,
// which ends it; and whether any of them is a bell or a backspace.
struct Shown {
  size_t count;
  bool moves_cursor;
};

Shown CountShown(const TextLine& line, size_t from) {
  const size_t length = line.size();
  size_t count = 0;
  bool moves_cursor = false;
  size_t stop = line.NextMark(from);
  while (stop < length) {
    if (line[stop] == kColourEscape) {
      count += stop - from;
      if (stop + 1 >= length) return {count, moves_cursor};
      from = stop + 2;  // past the escape's code character, whatever it is
      stop = line.NextMark(from);
    } else {
      moves_cursor = true;
      stop = line.NextMark(stop + 1);
    }
  }
  return {count + length - from, moves_cursor};
}

// How many escapes `text` holds, when none of them has an escape for its
// code character and there is no bell or backspace among its bytes;
// otherwise nothing. Counted from the bits that mark these bytes (escapes
// are flagged), not byte by byte.
std::optional<size_t> CountPlainEscapes(const TextLine& text) {
  const size_t escapes = text.CountFlags(0);
  if (text.CountMarks(0) != escapes || text.AdjacentFlags(0)) return std::nullopt;
  return escapes;
}

size_t FirstDrawn(const TextLine& line) {
  return (line.size() > 0 && line[0] == kCentreMark) ? 1 : 0;
}

// A line on a row off the screen (26 to 255, or 0): no position it asks for
// is on the screen, so every character is drawn where the cursor stands and
// the columns do not matter.
void DrawRunningOn(Console& console, const TextLine& line, const uint8_t* table) {
  const size_t length = line.size();
  size_t i = FirstDrawn(line);
  uint8_t attr = table[0];
  while (i < length) {
    size_t stop = line.NextMark(i);
    if (stop > i) {
      console.SetTextAttribute(attr);
      console.WritePlain(line.bytes() + i, stop - i);
    }
    if (stop == length) return;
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
}

// A line on a row of the screen: each shown character goes to (column,
// row) in the attribute of its colour index, the 8-bit column counting on.
// Runs of ordinary characters are drawn at once; this places each character
// exactly where drawing them one by one would, since the cursor only needs
// placing at a run's first character and where the column wraps from 0 to 1
// (any other position a run asks for is either where the previous character
// left the cursor or off the screen).
void DrawPlaced(Console& console, const TextLine& line, uint8_t row, const uint8_t* table) {
  const size_t length = line.size();
  size_t i = 0;
  uint8_t column = 1;
  if (length > 0 && line[0] == kCentreMark) {
    i = 1;
    auto difference = static_cast<int16_t>(80 - static_cast<int>(CountShown(line, 1).count));
    column = static_cast<uint8_t>(static_cast<int16_t>(difference / 2));
  }
  uint8_t attr = table[0];
  while (i < length) {
    uint8_t byte = line[i];
    if (byte == kColourEscape) {
      if (i + 1 >= length) return;
      attr = table[ColourIndex(line[i + 1])];
      i += 2;
      continue;
    }
    console.SetTextAttribute(attr);
    if (byte == kBell || byte == kBackspace) {
      console.MoveCursor(column, row);
      console.WriteChar(byte);
      ++column;
      ++i;
      continue;
    }
    size_t end = line.NextMark(i + 1);
    while (i < end) {
      // Characters from `column` on, up to the one whose column is 1 again.
      size_t limit = column == 0 ? 1 : column == 1 ? 256 : 257u - column;
      size_t n = end - i < limit ? end - i : limit;
      console.MoveCursor(column, row);
      console.WritePlain(line.bytes() + i, n);
      column = static_cast<uint8_t>(column + n);
      i += n;
    }
  }
}

// Cells written at the cursor after a cell that hide it, whatever the
// cursor's place: a screenful scrolls it off, with the row it began in.
constexpr size_t kHidingCells = size_t{kColumns} * (kRows + 1);

// What lines running on show together, or nothing if one of them moves
// the cursor: from the marks of all of them at once where they are plain,
// else line by line.
std::optional<size_t> CountShownByLines(std::span<const TextLine> lines) {
  size_t bytes = 0;  // less the centring marks
  bool plain = true;
  for (const TextLine& line : lines) {
    const size_t from = FirstDrawn(line);
    bytes += line.size() - from;
    plain &=
        line.size() < kMaxLine && (line.size() == from || line[line.size() - 1] != kColourEscape);
  }
  if (plain && !lines.empty()) {
    std::optional<size_t> escapes =
        CountPlainEscapes(TextLine::Joined(lines.front(), lines.back()));
    if (escapes) return bytes - 2 * *escapes;
  }
  size_t count = 0;
  for (const TextLine& line : lines) {
    Shown shown = CountShown(line, FirstDrawn(line));
    if (shown.moves_cursor) return std::nullopt;
    count += shown.count;
  }
  return count;
}

// Lines running on, one after another. The characters of lines without
// bells or backspaces run on as one plain write, of which only the last
// kHidingCells can show. So the last lines, which show at least that many,
// are drawn, and the lines before them are passed over as spaces that the
// last lines then hide. What plain lines show (no escape last in a line or
// with an escape for its code character, none cut at kMaxLine) is counted
// from the marks of all of them at once; other lines are counted one by
// one. Where a bell or backspace would be passed over, or the lines show
// too little, every line is drawn. A break request is taken between lines
// wherever the screen holds what drawing every line would have left.
void DrawLinesRunningOn(Console& console, std::span<const TextLine> lines, const uint8_t* table) {
  size_t tail = lines.size();
  size_t tail_shown = 0;
  while (tail > 0 && tail_shown < kHidingCells) {
    const TextLine& line = lines[tail - 1];
    Shown shown = CountShown(line, FirstDrawn(line));
    if (shown.moves_cursor) break;
    tail_shown += shown.count;
    --tail;
  }
  std::optional<size_t> passed;
  if (tail > 0 && tail_shown >= kHidingCells) passed = CountShownByLines(lines.first(tail));
  if (passed) {
    console.WriteSpaces(*passed);
    for (const TextLine& line : lines.subspan(tail)) DrawRunningOn(console, line, table);
    console.CheckBreak();
    return;
  }
  for (const TextLine& line : lines) {
    DrawRunningOn(console, line, table);
    console.CheckBreak();
  }
}

}  // namespace

void ViewFile(Console& console, std::string_view path) {
  std::string name(path.substr(0, kMaxPathLength));
  TextFile file({kColourEscape, kBell, kBackspace}, {kColourEscape, kColourEscape, kColourEscape});
  file.Open(name, where::kViewOpen);
  console.SetTextAttribute(15);
  console.ClearScreen();
  const uint8_t* table =
      SettingsRecord.UseColour != 0 ? SettingsRecord.ColourAttr : SettingsRecord.MonoAttr;
  uint8_t row = 0;  // the last line's, counting on past 255 to 0
  while (!file.AtEnd(where::kViewEndTest)) {
    std::span<const TextLine> lines = file.ReadLines(kMaxLine, where::kViewReadLine);
    while (!lines.empty()) {
      auto next = static_cast<uint8_t>(row + 1);
      if (next >= 1 && next <= kRows) {
        DrawPlaced(console, lines[0], next, table);
        console.CheckBreak();  // a break asked for while the line was drawn
        row = next;
        lines = lines.subspan(1);
      } else {
        size_t running_on = next == 0 ? 1 : 257u - next;
        if (running_on > lines.size()) running_on = lines.size();
        DrawLinesRunningOn(console, lines.first(running_on), table);
        row = static_cast<uint8_t>(row + running_on);
        lines = lines.subspan(running_on);
      }
    }
  }
  file.Close(where::kViewClose);
}

}  // namespace mview

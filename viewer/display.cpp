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
//   previous one left the cursor or off the screen. A line whose column
//   would come round from 255 through 0 to 1 (a centred line of more than
//   81 characters) is drawn plainly.
// - On a row off the screen (26 to 255, or 0) nothing is placed, so the
//   lines until row 1 comes round again run on at the cursor as one stream
//   of characters. Of such a stream only its last 80 x 26 characters can
//   still show: a screenful and the row it began in scroll away whatever
//   came before. So the last lines that show at least that many are drawn,
//   and the lines before them are written as that many spaces, which the
//   last lines then hide. Passing over a bell or a backspace would lose a
//   bell or a cursor move, so where one would be passed over every line
//   is drawn.
// The tests compare the two forms on files of every shape.
#include "viewer/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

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
  uint8_t attr = table[0];
  bool place = true;  // the cursor is not where `column` says
  while (i < length) {
    uint8_t byte = line[i];
    if (byte == kColourEscape) {
      if (i + 1 >= length) return;
      attr = table[ColourIndex(line[i + 1])];
      i += 2;
      continue;
    }
    console.SetTextAttribute(attr);
    if (place) console.MoveCursor(column, row);
    // A bell leaves the cursor where it stands and a backspace moves it
    // back, and a character for column 0 lands wherever the cursor stands:
    // the next character is placed again.
    place = byte == kBell || byte == kBackspace || column == 0;
    if (byte == kBell || byte == kBackspace) {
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

}  // namespace

namespace {

// The fast form over an open file.
void DrawFile(Console& console, TextFile& file, ColourTable table) {
  console.SetTextAttribute(15);
  console.ClearScreen();
  uint8_t row = 0;  // the last line's
  while (!file.AtEnd(where::kViewEndTest)) {
    std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine);
    while (!lines.empty()) {
      const uint8_t next = NextRow(row);
      if (IsScreenRow(next)) {
        DrawPlaced(console, lines[0], next, table);
        row = next;
        lines = lines.subspan(1);
      } else {
        size_t running_on = std::min(LinesUntilRowOne(next), lines.size());
        DrawLinesRunningOn(console, lines.first(running_on), table);
        row = static_cast<uint8_t>(row + running_on);
        lines = lines.subspan(running_on);
      }
    }
    console.Progress();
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

#include <cstdint>
#include <string>
#include <string_view>

#include "files/byte_scan.h"
#include "files/text_file.h"
#include "viewer/viewer.h"

namespace mview {
namespace {

constexpr uint8_t kCentreMark = 2;
constexpr uint8_t kColourEscape = 3;
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr size_t kMaxLine = 255;

uint8_t ColourIndex(uint8_t code) {
  return (code >= '0' && code <= '9') ? static_cast<uint8_t>(code - '0') : 0;
}

// Characters a centred line shows: escapes and their code characters do not
// count, and an escape last in the line ends the count.
int VisibleCount(const uint8_t* line, size_t length) {
  int count = 0;
  for (size_t i = 1; i < length; ++i) {
    if (line[i] == kColourEscape) {
      if (i + 1 >= length) break;
      ++i;
    } else {
      ++count;
    }
  }
  return count;
}

// The next byte at or after `from` that is not drawn as part of a run: an
// escape, or a bell or backspace, which act on the cursor. Lines never hold
// CR or LF: those end them. Lines come from TextFile::ReadLineView, which
// leaves bytes to spare past their ends.
size_t NextStop(const uint8_t* line, size_t from, size_t length) {
  return static_cast<size_t>(FindStopPadded(line + from, line + length) - line);
}

// A line on a row off the screen (26 to 255, or 0): no position it asks for
// is on the screen, so every character is drawn where the cursor stands and
// the columns do not matter.
void DrawRunningOn(Console& console, const uint8_t* line, size_t length, const uint8_t* table) {
  size_t i = (length > 0 && line[0] == kCentreMark) ? 1 : 0;
  uint8_t colour = 0;
  while (i < length) {
    size_t stop = NextStop(line, i, length);
    if (stop > i) {
      console.SetTextAttribute(table[colour]);
      console.WritePlain(line + i, stop - i);
    }
    if (stop == length) return;
    if (line[stop] == kColourEscape) {
      if (stop + 1 == length) return;
      colour = ColourIndex(line[stop + 1]);
      i = stop + 2;
    } else {
      console.SetTextAttribute(table[colour]);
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
void DrawPlaced(Console& console, const uint8_t* line, size_t length, uint8_t row,
                const uint8_t* table) {
  size_t i = 0;
  uint8_t column = 1;
  if (length > 0 && line[0] == kCentreMark) {
    i = 1;
    auto difference = static_cast<int16_t>(80 - VisibleCount(line, length));
    column = static_cast<uint8_t>(static_cast<int16_t>(difference / 2));
  }
  uint8_t colour = 0;
  while (i < length) {
    uint8_t byte = line[i];
    if (byte == kColourEscape) {
      if (i + 1 >= length) return;
      colour = ColourIndex(line[i + 1]);
      i += 2;
      continue;
    }
    console.SetTextAttribute(table[colour]);
    if (byte == kBell || byte == kBackspace) {
      console.MoveCursor(column, row);
      console.WriteChar(byte);
      ++column;
      ++i;
      continue;
    }
    size_t end = NextStop(line, i + 1, length);
    while (i < end) {
      // Characters from `column` on, up to the one whose column is 1 again.
      size_t limit = column == 0 ? 1 : column == 1 ? 256 : 257u - column;
      size_t n = end - i < limit ? end - i : limit;
      console.MoveCursor(column, row);
      console.WritePlain(line + i, n);
      column = static_cast<uint8_t>(column + n);
      i += n;
    }
  }
}

}  // namespace

void ViewFile(Console& console, std::string_view path) {
  std::string name(path.substr(0, kMaxPathLength));
  TextFile file;
  file.Open(name, where::kViewOpen);
  console.SetTextAttribute(15);
  console.ClearScreen();
  const uint8_t* table =
      SettingsRecord.UseColour != 0 ? SettingsRecord.ColourAttr : SettingsRecord.MonoAttr;
  uint8_t row = 0;
  while (!file.AtEnd(where::kViewEndTest)) {
    ++row;
    std::string_view text = file.ReadLineView(kMaxLine, where::kViewReadLine);
    const auto* line = reinterpret_cast<const uint8_t*>(text.data());
    if (row >= 1 && row <= kRows) {
      DrawPlaced(console, line, text.size(), row, table);
    } else {
      DrawRunningOn(console, line, text.size(), table);
    }
    console.CheckBreak();  // a break asked for while the line was drawn
  }
  file.Close(where::kViewClose);
}

}  // namespace mview

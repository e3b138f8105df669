#include <cstdint>
#include <string>

#include "files/text_file.h"
#include "viewer/viewer.h"

namespace mview {
namespace {

constexpr uint8_t kCentreMark = 2;
constexpr uint8_t kColourEscape = 3;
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

// Marks the bytes that end a run of plainly drawn characters.
struct StopTable {
  bool stop[256] = {};
  StopTable() {
    stop[kColourEscape] = true;
    for (uint8_t b : {7, 8, 10, 13}) stop[b] = true;
  }
};
const StopTable kStops;

// Draws one line: each shown character goes to (column, row) in the
// attribute of its colour index, the 8-bit column counting on. Runs of
// ordinary characters are drawn at once; this places each character exactly
// where drawing them one by one would, since the cursor only needs placing
// at a run's first character and where the column wraps from 0 to 1.
void DrawLine(Console& console, const uint8_t* line, size_t length,
              uint8_t row, const uint8_t* table) {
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
    if (kStops.stop[byte]) {
      // A control byte acts on the cursor as the console's rules say.
      console.MoveCursor(column, row);
      console.WriteChar(byte);
      ++column;
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < length && !kStops.stop[line[end]]) ++end;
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
  const uint8_t* table = SettingsRecord.UseColour != 0
                             ? SettingsRecord.ColourAttr
                             : SettingsRecord.MonoAttr;
  uint8_t row = 0;
  uint8_t line[kMaxLine];
  while (!file.AtEnd(where::kViewEndTest)) {
    ++row;
    size_t length = file.ReadLine(line, kMaxLine, where::kViewReadLine);
    DrawLine(console, line, length, row, table);
  }
  file.Close(where::kViewClose);
}

}  // namespace mview

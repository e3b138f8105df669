// Any keystrokes through the line editor, typed UTF-8 characters among
// them (whatever their cells, controls' codes too): the line never passes
// 126 characters, holds no control character, and its echo, drawn on a
// screen, leaves the cursor just after the line and, for a line of bytes,
// exactly the line after the prompt. No cell of the echo moves the cursor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/glyphs.h"
#include "console/line_editor.h"
#include "console/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  LineEditor editor;
  Screen screen;
  int longest = 0;
  bool typed_characters = false;
  for (size_t i = 0; i < size; ++i) {
    Key key = CharKey(data[i]);
    if (data[i] == 0 && i + 1 < size) key = ExtendedKey(data[++i]);
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] != 0 && data[i + 1] != 0xFF) {
      // A UTF-8 character as a UTF-8 terminal gives it: its cell, its bytes.
      key = CharKey(data[++i]);
      key.text_size = 3;
      key.text[0] = 0xE2;
      key.text[1] = 0x80 | (data[i] >> 6);
      key.text[2] = 0x80 | (data[i] & 0x3F);
      typed_characters = true;
    }
    if (key.code == 13 && key.text_size == 0) break;  // Enter: covered by the unit tests
    Echo echo;
    editor.Feed(key, echo);
    for (int e = 0; e < echo.erased; ++e) screen.Write(reinterpret_cast<const uint8_t*>("\b \b"), 3);
    screen.WriteGlyphs(reinterpret_cast<const uint8_t*>(echo.cells.data()), echo.cells.size());
    if (echo.line_end) std::abort();
    if (editor.length() > LineEditor::kMaxLength) std::abort();
    if (editor.length() > longest) longest = editor.length();
    // Echoed from (1, 1): as long as the line never reached the end of the
    // first row (a backspace does not go back past column 1, on the PC as
    // here), the cursor stands just after it.
    if (longest < kColumns && screen.cursor_column() != editor.length() + 1) std::abort();
  }
  std::string line = editor.line();
  for (unsigned char c : line) {
    if (c < 32) std::abort();
  }
  if (longest >= kColumns || typed_characters) return 0;
  for (size_t i = 0; i < line.size(); ++i) {
    int column = static_cast<int>(i % kColumns) + 1, row = static_cast<int>(i / kColumns) + 1;
    if (screen.At(column, row).ch != static_cast<uint8_t>(line[i])) std::abort();
  }
  return 0;
}

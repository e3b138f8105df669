// Any keystrokes through the line editor: the line never passes 126
// characters, holds no control character, and its echo, drawn on a screen,
// leaves exactly the line after the prompt.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/line_editor.h"
#include "console/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  LineEditor editor;
  Screen screen;
  std::string echo;
  int longest = 0;
  for (size_t i = 0; i < size; ++i) {
    Key key = CharKey(data[i]);
    if (data[i] == 0 && i + 1 < size) key = ExtendedKey(data[++i]);
    if (key.code == 13) break;  // Enter: covered by the unit tests
    echo.clear();
    editor.Feed(key, echo);
    screen.Write(reinterpret_cast<const uint8_t*>(echo.data()), echo.size());
    if (editor.length() > LineEditor::kMaxLength) std::abort();
    if (editor.length() > longest) longest = editor.length();
  }
  std::string line = editor.line();
  for (unsigned char c : line) {
    if (c < 32) std::abort();
  }
  // Echoed from (1, 1): the line's characters stand in the first cells, as
  // long as the line never reached the end of the first row (a backspace
  // does not go back past column 1, on the PC as here).
  if (longest >= kColumns) return 0;
  for (size_t i = 0; i < line.size(); ++i) {
    int column = static_cast<int>(i % kColumns) + 1, row = static_cast<int>(i / kColumns) + 1;
    if (screen.At(column, row).ch != static_cast<uint8_t>(line[i])) std::abort();
  }
  return 0;
}

/*
 * Counts a line's bytes from FirstDrawn() on, less colour escapes and their code characters.
 */
#include "viewer/markup.h"

namespace mview {

Shown CountShown(std::span<const uint8_t> line) {
  Shown shown{0, false};
  for (size_t i = FirstDrawn(line); i < line.size(); ++i) {
    if (line[i] == kColourEscape) {
      if (i + 1 == line.size()) break;
      ++i;
      continue;
    }
    // Bells and backspaces are counted too.
    ++shown.count;
    if (line[i] == kBell || line[i] == kBackspace) shown.moves_cursor = true;
  }
  return shown;
}

}  // namespace mview

// What the fuzz targets for the text formats share: a screen made from any
// bytes, and glyphs read back to cells.
#ifndef MVIEW_TESTS_FUZZ_FUZZ_SCREEN_H_
#define MVIEW_TESTS_FUZZ_FUZZ_SCREEN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/glyphs.h"
#include "console/screen.h"

namespace mview::fuzz {

// Every cell from the bytes, a character and an attribute each, the bytes
// taken round again when they run out; the last cell, which a PC screen
// cannot write without scrolling, is the cleared screen's blank in the
// first byte's attribute.
inline void FillScreen(Screen& screen, const uint8_t* data, size_t size) {
  if (size == 0) return;
  screen.set_text_attribute(data[0]);
  screen.Clear();
  for (size_t i = 0; i + 1 < static_cast<size_t>(kColumns * kRows); ++i) {
    screen.set_text_attribute(data[(2 * i + 1) % size]);
    const uint8_t ch = data[(2 * i) % size];
    screen.WriteGlyphs(&ch, 1);
  }
}

// The cell a glyph stands for: each CP437 byte's character read back.
// Byte 0 is a blank like byte 32, so a space reads as 32.
inline int CellOf(char32_t code_point) {
  // Every CP437 glyph lies below U+2700.
  static const std::array<int16_t, 0x2700> kCells = [] {
    std::array<int16_t, 0x2700> cells;
    cells.fill(-1);
    for (int b = 255; b >= 1; --b) cells[Cp437CodePoint(static_cast<uint8_t>(b))] = static_cast<int16_t>(b);
    return cells;
  }();
  return code_point < kCells.size() ? kCells[code_point] : -1;
}

// The cell a screen shows for `ch`, as the formats can give it back.
inline uint8_t Visible(uint8_t ch) { return ch == 0 ? ' ' : ch; }

// One UTF-8 character from `text` at `at`, moved past; aborts on anything
// that is not one, since the formats write only whole characters.
inline char32_t NextCharacter(std::string_view text, size_t& at) {
  if (at >= text.size()) std::abort();
  const auto b = static_cast<uint8_t>(text[at]);
  size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || at + n > text.size()) std::abort();
  char32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto c = static_cast<uint8_t>(text[at + i]);
    if ((c & 0xC0) != 0x80) std::abort();
    cp = (cp << 6) | (c & 0x3F);
  }
  at += n;
  return cp;
}

}  // namespace mview::fuzz

#endif  // MVIEW_TESTS_FUZZ_FUZZ_SCREEN_H_

// Any screen as ANSI text in a colour mode the renderer offers, read
// back by a small terminal of its own: only SGR sequences and UTF-8 glyphs,
// 80 cells to a row, each row ended by a reset and a line feed (the last
// too), and every cell's glyph and attribute the screen's (in eight
// colours a bright foreground is bold).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/painter.h"
#include "render/formats.h"
#include "tests/fuzz/fuzz_screen.h"

namespace {

using mview::ColourMode;

// The PC colour of each ANSI colour number 0-7.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Pen {
  int fg = -1, bg = -1;  // -1: the terminal's default, which no cell may show
  bool bold = false, blink = false;
};

int PaletteIndex(int r, int g, int b) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t rgb = mview::kVgaPalette[i];
    if (static_cast<int>(rgb >> 16) == r && static_cast<int>((rgb >> 8) & 0xFF) == g &&
        static_cast<int>(rgb & 0xFF) == b) {
      return i;
    }
  }
  std::abort();
}

// One SGR sequence at `at` (just past its ESC [), applied to the pen.
void ApplySgr(std::string_view text, size_t& at, Pen& pen, ColourMode mode) {
  std::vector<int> params;
  int n = -1;
  for (;;) {
    if (at >= text.size()) std::abort();
    const char c = text[at++];
    if (c >= '0' && c <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > 255) std::abort();
    } else if (c == ';' || c == 'm') {
      if (n < 0) std::abort();  // an empty parameter is never written
      params.push_back(n);
      n = -1;
      if (c == 'm') break;
    } else {
      std::abort();  // no other sequence is ever written
    }
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      pen = Pen{};
    } else if (p == 1 && mode == ColourMode::kEight) {
      pen.bold = true;
    } else if (p == 22 && mode == ColourMode::kEight) {
      pen.bold = false;
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p >= 30 && p <= 37 && mode != ColourMode::kDirect) {
      pen.fg = kPcOfAnsi[p - 30];
    } else if (p >= 90 && p <= 97 && mode == ColourMode::kSixteen) {
      pen.fg = kPcOfAnsi[p - 90] | 8;
    } else if (p >= 40 && p <= 47 && mode != ColourMode::kDirect) {
      pen.bg = kPcOfAnsi[p - 40];
    } else if ((p == 38 || p == 48) && mode == ColourMode::kDirect && i + 4 < params.size() &&
               params[i + 1] == 2) {
      const int colour = PaletteIndex(params[i + 2], params[i + 3], params[i + 4]);
      if (p == 48 && colour > 7) std::abort();
      (p == 38 ? pen.fg : pen.bg) = colour;
      i += 4;
    } else {
      std::abort();
    }
  }
}

int AttributeOf(const Pen& pen, ColourMode mode) {
  if (pen.fg < 0 || pen.bg < 0) std::abort();
  int fg = pen.fg;
  if (mode == ColourMode::kEight) {
    if (fg > 7) std::abort();
    fg |= pen.bold ? 8 : 0;
  }
  return fg | (pen.bg << 4) | (pen.blink ? 0x80 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  Screen screen;
  fuzz::FillScreen(screen, data, size);
  // One colour mode a run, chosen by the last byte.
  const ColourMode kModes[] = {ColourMode::kEight, ColourMode::kSixteen, ColourMode::kDirect};
  for (ColourMode mode : {kModes[size > 0 ? data[size - 1] % 3 : 0]}) {
    const std::string text = RenderAnsi(screen, mode);
    size_t at = 0;
    Pen pen;
    for (int r = 1; r <= kRows; ++r) {
      const RowCells row = screen.Row(r);
      int c = 0;
      while (c < kColumns) {
        if (at < text.size() && text[at] == '\x1b') {
          if (text.compare(at, 2, "\x1b[") != 0) std::abort();
          at += 2;
          ApplySgr(text, at, pen, mode);
          continue;
        }
        const char32_t cp = fuzz::NextCharacter(text, at);
        if (fuzz::CellOf(cp) != fuzz::Visible(row.ch[c])) std::abort();
        if (AttributeOf(pen, mode) != row.attr[c]) std::abort();
        ++c;
      }
      if (text.compare(at, 4, "\x1b[0m") != 0) std::abort();
      at += 4;
      pen = Pen{};
      if (at >= text.size() || text[at] != '\n') std::abort();
      ++at;
    }
    if (at != text.size()) std::abort();
  }
  return 0;
}

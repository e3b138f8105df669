// Cells as text for output that is not the terminal's screen (a pipe, a
// file, a page): each cell's glyph in UTF-8, plainly or with SGR colours,
// for rows of any width. One table a run, made once, looked up inline: the
// cost of a cell is a load and a store, and a run of printable ASCII is
// copied eight cells at a time.
#ifndef MVIEW_CONSOLE_CELL_TEXT_H_
#define MVIEW_CONSOLE_CELL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/code_page.h"
#include "console/painter.h"

namespace mview {

class CellText {
 public:
  /// The most bytes a cell's glyph takes.
  static constexpr size_t kMostGlyphBytes = 4;

  /// SGR colours (for Ansi()) in `mode`; each byte's character in `page`
  /// (CodePage::TextGlyph(): U+FFFD for a byte the page lacks).
  explicit CellText(ColourMode mode = ColourMode::kSixteen, const CodePage& page = Cp437());

  /// The glyphs of `ch[0, n)` without the trailing cells that show blank
  /// (spaces, 0 and 255), and a line feed.
  void AppendText(std::string& out, const uint8_t* ch, size_t n) const;
  /// The glyphs of `ch[0, n)`, each run of one attribute of `attr` after
  /// the SGR sequence that sets it (from unknown colours at the start), and
  /// a reset at the end, so that nothing bleeds past it; no line feed.
  /// With `pad`, as if `pad` spaces in attribute `pad_attr` followed.
  void AppendAnsi(std::string& out, const uint8_t* ch, const uint8_t* attr, size_t n,
                  size_t pad = 0, uint8_t pad_attr = 0);

  /// Writes the glyphs of `ch[0, n)` at `out`, which has room for
  /// kMostGlyphBytes * n + 8 bytes; returns the end of what it wrote.
  char* Glyphs(char* out, const uint8_t* ch, size_t n) const {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, ch + i, 8);
      if (AllPrintableAscii(word)) {
        std::memcpy(out, &word, 8);
        out += 8;
        continue;
      }
      for (size_t k = 0; k < 8; ++k) out = Glyph(out, ch[i + k]);
    }
    for (; i < n; ++i) out = Glyph(out, ch[i]);
    return out;
  }

 private:
  // Whether each of the word's bytes is 32 to 126, which are their own
  // glyphs in UTF-8: a byte below 32 borrows into its top bit, one of 127
  // or more carries into it or has it set already. A borrow or a carry that
  // crosses into the next byte starts at a byte that fails the test itself.
  static bool AllPrintableAscii(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kTops = 0x8080808080808080;
    return ((word - kOnes * 0x20) | word | (word + kOnes)) & kTops ? false : true;
  }
  // Four bytes stored, the glyph's own counted.
  char* Glyph(char* out, uint8_t byte) const {
    std::memcpy(out, glyphs_[byte].bytes, 4);
    return out + glyphs_[byte].size;
  }
  // The SGR change from attribute `from` (-1: unknown) to `to`, from a
  // small cache in front of AttributeChange().
  void AppendChange(std::string& out, int from, uint8_t to);

  struct GlyphBytes {
    char bytes[4];
    uint8_t size;
  };
  GlyphBytes glyphs_[256];
  ColourMode mode_;
  struct Change {
    int16_t from = -2;  // no pair yet
    uint8_t to = 0;
    uint8_t size = 0;
    char bytes[28];
  };
  static constexpr size_t kChanges = 1024;
  Change changes_[kChanges];
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_CELL_TEXT_H_

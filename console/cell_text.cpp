#include "console/cell_text.h"

#include "console/glyphs.h"

namespace mview {

CellText::CellText(ColourMode mode, const CodePage& page) : mode_(mode) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view glyph = page.TextGlyph(static_cast<uint8_t>(b));
    GlyphBytes& g = glyphs_[b];
    std::memset(g.bytes, 0, sizeof g.bytes);
    std::memcpy(g.bytes, glyph.data(), glyph.size());
    g.size = static_cast<uint8_t>(glyph.size());
  }
}

void CellText::AppendText(std::string& out, const uint8_t* ch, size_t n) const {
  // The trailing spaces eight at a time (a screen's row is mostly blank at
  // its end), then each blank cell.
  constexpr uint64_t kSpaces = 0x2020202020202020;
  for (uint64_t word; n >= 8 && (std::memcpy(&word, ch + n - 8, 8), word == kSpaces);) n -= 8;
  while (n > 0 && (ch[n - 1] == ' ' || ch[n - 1] == 0 || ch[n - 1] == 255)) --n;
  const size_t at = out.size();
  out.resize(at + kMostGlyphBytes * n + 9);
  char* end = Glyphs(out.data() + at, ch, n);
  *end++ = '\n';
  out.resize(static_cast<size_t>(end - out.data()));
}

void CellText::AppendChange(std::string& out, int from, uint8_t to) {
  if (from == to) return;
  Change& c = changes_[(static_cast<size_t>(from + 1) * 37 + to) % kChanges];
  if (c.from != from || c.to != to) {
    const std::string sgr = AttributeChange(from, to, mode_);
    if (sgr.size() > sizeof c.bytes) {
      out += sgr;
      return;
    }
    c.from = static_cast<int16_t>(from);
    c.to = to;
    c.size = static_cast<uint8_t>(sgr.size());
    std::memcpy(c.bytes, sgr.data(), sgr.size());
  }
  out.append(c.bytes, c.size);
}

void CellText::AppendAnsi(std::string& out, const uint8_t* ch, const uint8_t* attr, size_t n,
                          size_t pad, uint8_t pad_attr) {
  int sgr = -1;
  size_t i = 0;
  while (i < n) {
    size_t run = i + 1;
    while (run < n && attr[run] == attr[i]) ++run;
    AppendChange(out, sgr, attr[i]);
    sgr = attr[i];
    const size_t at = out.size();
    out.resize(at + kMostGlyphBytes * (run - i) + 8);
    char* end = Glyphs(out.data() + at, ch + i, run - i);
    out.resize(static_cast<size_t>(end - out.data()));
    i = run;
  }
  if (pad > 0) {
    // The spaces join the last run when they share its attribute.
    AppendChange(out, sgr, pad_attr);
    const size_t at = out.size();
    out.resize(at + kMostGlyphBytes * pad + 4);
    char* end = out.data() + at;
    if (glyphs_[' '].size == 1 && glyphs_[' '].bytes[0] == ' ') {
      std::memset(end, ' ', pad);
      end += pad;
    } else {
      for (size_t k = 0; k < pad; ++k) end = Glyph(end, ' ');
    }
    out.resize(static_cast<size_t>(end - out.data()));
  }
  out += "\x1b[0m";
}

}  // namespace mview

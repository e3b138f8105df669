#include "console/row_text.h"

#include "console/glyphs.h"

namespace mview {

void AppendRowText(std::string& out, const RowCells& row, const CodePage& page) {
  int last = kColumns;  // past the last glyph that is not blank
  while (last > 0 &&
         (row.ch[last - 1] == ' ' || row.ch[last - 1] == 0 || row.ch[last - 1] == 255)) {
    --last;
  }
  for (int c = 0; c < last; ++c) out += page.TextGlyph(row.ch[c]);
  out += '\n';
}

void AppendRowAnsi(std::string& out, const RowCells& row, ColourMode mode, const CodePage& page,
                   bool ice) {
  int sgr = -1;
  for (int c = 0; c < kColumns; ++c) {
    const int shown = ShownAttribute(row.attr[c], ice);
    out += AttributeChange(sgr, shown, mode);
    sgr = shown;
    out += page.TextGlyph(row.ch[c]);
  }
  out += "\x1b[0m";
}

}  // namespace mview

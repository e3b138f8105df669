#include "console/row_text.h"

#include "console/glyphs.h"

namespace mview {

void AppendRowText(std::string& out, const RowCells& row) {
  int last = kColumns;  // past the last glyph that is not blank
  while (last > 0 &&
         (row.ch[last - 1] == ' ' || row.ch[last - 1] == 0 || row.ch[last - 1] == 255)) {
    --last;
  }
  for (int c = 0; c < last; ++c) out += GlyphBytes(row.ch[c], true);
  out += '\n';
}

void AppendRowAnsi(std::string& out, const RowCells& row, ColourMode mode) {
  int sgr = -1;
  for (int c = 0; c < kColumns; ++c) {
    out += AttributeChange(sgr, row.attr[c], mode);
    sgr = row.attr[c];
    out += GlyphBytes(row.ch[c], true);
  }
  out += "\x1b[0m";
}

}  // namespace mview

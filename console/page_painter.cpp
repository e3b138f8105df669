#include "console/page_painter.h"

#include "console/glyphs.h"

namespace mview {

void PagePainter::Paint(const Page& page, std::string& out) {
  const size_t start = out.size();
  out += caps_.hide_cursor;
  const size_t hidden = out.size();
  int sgr = -1;
  if (!known_ || page.columns != columns_ || page.rows != rows_) {
    out += caps_.reset_attributes;
    out += caps_.clear;
    columns_ = page.columns;
    rows_ = page.rows;
    // Nothing known of the cleared window's colours: every cell is sent.
    front_.assign(page.cells.size(), Cell{0, 0xFF});
    known_ = true;
  }
  for (int r = 0; r < rows_; ++r) {
    int at = -1;  // the column the terminal's cursor stands in on this row
    const Cell* row = page.Row(r);
    Cell* front = front_.data() + static_cast<size_t>(r) * columns_;
    for (int c = 0; c < columns_; ++c) {
      if (row[c] == front[c]) continue;
      if (at != c) out += caps_.cursor_to(r, c);
      const int shown = ShownAttribute(row[c].attr, ice_);
      out += AttributeChange(sgr, shown, caps_.colours);
      sgr = shown;
      out += page_->ScreenGlyph(row[c].ch, caps_.utf8);  // a glyph, never a control

      front[c] = row[c];
      at = c + 1;
    }
  }
  if (out.size() == hidden) {
    out.resize(start);  // nothing changed: nothing sent
    return;
  }
  out += caps_.reset_attributes;
  out += caps_.cursor_to(page.cursor_row, page.cursor_column);
  out += caps_.show_cursor;
}

}  // namespace mview

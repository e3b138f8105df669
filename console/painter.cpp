#include "console/painter.h"

#include <algorithm>

#include "console/glyphs.h"

namespace mview {

const uint32_t kVgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

// PC colour order to ANSI order: blue and red, cyan and brown swap.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AddParam(std::string& params, const std::string& value) {
  if (!params.empty()) params += ';';
  params += value;
}

void AddParam(std::string& params, int value) { AddParam(params, std::to_string(value)); }

std::string Rgb(int colour) {
  uint32_t rgb = kVgaPalette[colour];
  return "2;" + std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" +
         std::to_string(rgb & 0xFF);
}

std::string ForegroundCode(int fg, ColourMode mode) {
  switch (mode) {
    case ColourMode::kDirect:
      return "38;" + Rgb(fg);
    case ColourMode::kSixteen:
      return std::to_string(((fg & 8) ? 90 : 30) + kAnsi[fg & 7]);
    default:
      return std::to_string(30 + kAnsi[fg & 7]);
  }
}

// `bg` 0-7, or 8-15 for a bright background (iCE colours).
std::string BackgroundCode(int bg, ColourMode mode) {
  if (mode == ColourMode::kDirect) return "48;" + Rgb(bg);
  if (mode == ColourMode::kSixteen && bg >= 8) return std::to_string(100 + kAnsi[bg & 7]);
  return std::to_string(40 + kAnsi[bg & 7]);
}

// The background of an attribute or a ShownAttribute(): 0-7, or 8-15 when
// bright.
int BackgroundOf(int attr) { return ((attr >> 4) & 7) | ((attr & 0x100) != 0 ? 8 : 0); }

std::string Sgr(const std::string& params) { return "\x1b[" + params + "m"; }

struct MonoLook {
  bool bold, underline, reverse, blink;
};

MonoLook MonoOf(uint8_t a) {
  int fg = a & 0x0F, bg = (a >> 4) & 7;
  return MonoLook{(fg & 8) != 0, (fg & 7) == 1 && bg == 0, bg != 0, (a & 0x80) != 0};
}

}  // namespace

std::string EcmaCursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string AttributeChange(int from, int to, ColourMode mode) {
  if (from == to) return {};
  std::string params;
  if (mode == ColourMode::kMonochrome) {
    // Terminals without colour may lack the "off" codes: reset and set. A
    // bright background is a background all the same: reverse.
    MonoLook m = MonoOf(static_cast<uint8_t>((to & 0xFF) | ((to & 0x100) != 0 ? 0x70 : 0)));
    params = "0";
    if (m.bold) AddParam(params, 1);
    if (m.underline) AddParam(params, 4);
    if (m.blink) AddParam(params, 5);
    if (m.reverse) AddParam(params, 7);
    return Sgr(params);
  }
  int fg = to & 0x0F, bg = BackgroundOf(to);
  bool blink = (to & 0x80) != 0;
  bool bright = (fg & 8) != 0;
  std::string fg_code = ForegroundCode(fg, mode);
  std::string bg_code = BackgroundCode(bg, mode);
  if (from < 0) {
    params = "0";
    if (mode == ColourMode::kEight && bright) AddParam(params, 1);
    if (blink) AddParam(params, 5);
    AddParam(params, fg_code);
    AddParam(params, bg_code);
    return Sgr(params);
  }
  const int was = from;
  int was_fg = was & 0x0F, was_bg = BackgroundOf(was);
  bool was_blink = (was & 0x80) != 0;
  if (mode == ColourMode::kEight && ((was_fg & 8) != 0) != bright) {
    AddParam(params, bright ? 1 : 22);
  }
  if (was_blink != blink) AddParam(params, blink ? 5 : 25);
  bool fg_changed = mode == ColourMode::kEight ? (was_fg & 7) != (fg & 7) : was_fg != fg;
  if (fg_changed) AddParam(params, fg_code);
  const bool bg_changed = mode == ColourMode::kEight ? (was_bg & 7) != (bg & 7) : was_bg != bg;
  if (bg_changed) AddParam(params, bg_code);
  return params.empty() ? std::string() : Sgr(params);
}

Painter::Painter(TerminalCaps caps) : caps_(std::move(caps)) {
  if (!caps_.cursor_to) caps_.cursor_to = EcmaCursorTo;
}

void Painter::Resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns == window_columns_ && rows == window_rows_) return;
  window_columns_ = columns;
  window_rows_ = rows;
  view_columns_ = std::min(columns, kColumns);
  // The notice of a window too small takes a row of its own, so that it
  // hides no row of the screen; a window of one row shows only the notice.
  top_ = TooSmall() && rows > 1 ? 1 : 0;
  view_rows_ = std::min(rows - top_, kRows);
  origin_row_ = std::min(origin_row_, kRows - view_rows_);
  origin_column_ = std::min(origin_column_, kColumns - view_columns_);
  known_ = false;
}

bool Painter::PanView(Pan pan) {
  const bool short_window = view_rows_ < kRows;
  if (pan == Pan::kOff || pan == Pan::kOffered) {
    const bool offered = pan == Pan::kOffered;
    if (offered != pan_offered_ && short_window) notice_stale_ = true;
    pan_offered_ = offered;
    panned_ = false;
    return short_window;
  }
  if (!short_window) return false;
  const int step = pan == Pan::kLineUp     ? -1
                   : pan == Pan::kLineDown ? 1
                   : pan == Pan::kPageUp   ? -view_rows_
                                           : view_rows_;
  const int row = std::clamp(origin_row_ + step, 0, kRows - view_rows_);
  // A moved view shows other cells everywhere.
  if (row != origin_row_) known_ = false;
  origin_row_ = row;
  panned_ = true;
  return true;
}

void Painter::FollowCursor(const Screen& screen) {
  if (panned_) return;
  int row = screen.cursor_row() - 1, column = screen.cursor_column() - 1;
  int old_row = origin_row_, old_column = origin_column_;
  if (row < origin_row_) origin_row_ = row;
  if (row >= origin_row_ + view_rows_) origin_row_ = row - view_rows_ + 1;
  if (column < origin_column_) origin_column_ = column;
  if (column >= origin_column_ + view_columns_) origin_column_ = column - view_columns_ + 1;
  // A moved view shows other cells everywhere.
  if (origin_row_ != old_row || origin_column_ != old_column) known_ = false;
}

void Painter::MoveTo(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_ &&
      column - cursor_column_ <= 4) {
    // A short gap of unchanged cells in the current attribute is cheaper to
    // write again than to jump over.
    std::string gap;
    bool fits = true;
    for (int c = cursor_column_; c < column && fits; ++c) {
      const Cell& cell = front_[row - top_][c];
      std::string_view g = page_->ScreenGlyph(cell.ch, caps_.utf8);
      fits = ShownAttribute(cell.attr, ice_) == sgr_ && g.size() == 1;
      gap += g;
    }
    if (fits) {
      out += gap;
      cursor_column_ = column;
      return;
    }
  }
  out += caps_.cursor_to(row, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

std::string Painter::SmallWindowNotice() const {
  std::string text = "mview needs " + std::to_string(kColumns) + " x " + std::to_string(kRows) +
                     "; this window is " + std::to_string(window_columns_) + " x " +
                     std::to_string(window_rows_);
  if (pan_offered_ && view_rows_ < kRows) text += ": Up/Down show the rest";
  text.resize(std::min(text.size(), static_cast<size_t>(window_columns_)));
  return text;
}

void Painter::PaintSmallWindowNotice(std::string& out) {
  const std::string text = SmallWindowNotice();
  out += caps_.cursor_to(0, 0);
  // The PC's reverse video, black on light grey: it stands out from the
  // black screen whatever the terminal's theme, and without colours it is
  // the terminal's reverse.
  out += AttributeChange(-1, 0x70, caps_.colours);
  out += text;
  out += caps_.reset_attributes;
  sgr_ = -1;
  // Written again over longer words: blanks over the rest of them.
  int width = static_cast<int>(text.size());
  if (notice_width_ > width) {
    out += std::string(static_cast<size_t>(notice_width_ - width), ' ');
    width = notice_width_;
  }
  notice_width_ = static_cast<int>(text.size());
  notice_stale_ = false;
  cursor_row_ = 0;
  cursor_column_ = width;
  if (cursor_column_ >= window_columns_) cursor_row_ = cursor_column_ = -1;
}

uint8_t Painter::CommonestBlank(const Screen& screen) const {
  int count[256] = {};
  for (int r = 0; r < view_rows_; ++r) {
    const RowCells cells = screen.Row(origin_row_ + r + 1);
    for (int c = 0; c < view_columns_; ++c) {
      if (cells.ch[origin_column_ + c] == ' ') ++count[cells.attr[origin_column_ + c]];
    }
  }
  int best = 7;
  for (int a = 0; a < 256; ++a) {
    if (count[a] > count[best]) best = a;
  }
  return static_cast<uint8_t>(best);
}

void Painter::Paint(const Screen& screen, std::string& out) {
  FollowCursor(screen);
  bool full = !known_;
  if (full) {
    out += caps_.hide_cursor;
    cursor_hidden_ = true;
    out += caps_.reset_attributes;
    sgr_ = -1;
    // Where the terminal clears in the current background, clear in the
    // screen's commonest blank: every cell of it is then on the terminal
    // already. (Without colour, a blank may be underlined or reversed,
    // which a clear does not give.)
    if (caps_.erases_in_background && caps_.colours != ColourMode::kMonochrome) {
      const uint8_t blank = CommonestBlank(screen);
      sgr_ = ShownAttribute(blank, ice_);
      out += AttributeChange(-1, sgr_, caps_.colours);
      out += caps_.clear;
      for (auto& row : front_) {
        for (Cell& cell : row) cell = Cell{' ', blank};
      }
      full = false;
    } else {
      out += caps_.clear;
    }
    cursor_row_ = 0;
    cursor_column_ = 0;
    known_ = true;
    // Written once, after the clear: cells are never drawn over it, and a
    // new size paints everything anew.
    notice_width_ = 0;
    if (TooSmall()) PaintSmallWindowNotice(out);
  } else if (TooSmall() && notice_stale_) {
    // A pan offered or no longer: the notice changes its words.
    if (!cursor_hidden_) {
      out += caps_.hide_cursor;
      cursor_hidden_ = true;
    }
    PaintSmallWindowNotice(out);
  }
  // A window of one row shows the notice only.
  for (int r = top_ == 0 && TooSmall() ? 1 : 0; r < view_rows_; ++r) {
    const RowCells cells = screen.Row(origin_row_ + r + 1);
    const uint8_t* chars = cells.ch + origin_column_;
    const uint8_t* attrs = cells.attr + origin_column_;
    for (int c = 0; c < view_columns_; ++c) {
      Cell cell{chars[c], attrs[c]};
      if (!full && front_[r][c] == cell) continue;
      if (!cursor_hidden_) {
        out += caps_.hide_cursor;
        cursor_hidden_ = true;
      }
      MoveTo(r + top_, c, out);
      const int shown = ShownAttribute(cell.attr, ice_);
      out += AttributeChange(sgr_, shown, caps_.colours);
      sgr_ = shown;
      out += page_->ScreenGlyph(cell.ch, caps_.utf8);
      front_[r][c] = cell;
      // At the window's last column the terminal's cursor waits to wrap:
      // treat its place as unknown.
      if (++cursor_column_ >= window_columns_) cursor_row_ = cursor_column_ = -1;
    }
  }
  if (screen.bells() != bells_) {
    bells_ = screen.bells();
    out += '\a';
  }
  // A cursor others have moved and hidden stays so while nothing is drawn.
  if (cursor_elsewhere_ && !cursor_hidden_) return;
  cursor_elsewhere_ = false;
  int row = WindowRow(screen.cursor_row());
  int column = WindowColumn(screen.cursor_column());
  if (row != cursor_row_ || column != cursor_column_) {
    out += caps_.cursor_to(row, column);
    cursor_row_ = row;
    cursor_column_ = column;
  }
  if (cursor_hidden_) {
    out += caps_.show_cursor;
    cursor_hidden_ = false;
  }
}

}  // namespace mview

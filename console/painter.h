// Brings a terminal's picture up to date with the Screen: the bytes to send,
// computed by diffing what the terminal shows against what it should show.
// Knows escape sequences but owns no device.
#ifndef MVIEW_CONSOLE_PAINTER_H_
#define MVIEW_CONSOLE_PAINTER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "console/code_page.h"
#include "console/screen.h"
#include "console/pan.h"

namespace mview {

enum class ColourMode {
  kMonochrome,  // no colours: intensity, underline, reverse, blink
  kEight,       // 8 colours: bright foregrounds as bold
  kSixteen,     // 16 colours: bright foregrounds as SGR 90-97
  kDirect,      // direct colour: the VGA palette's exact values
};

/// The standard VGA text palette, 0xRRGGBB for PC colours 0-15.
extern const uint32_t kVgaPalette[16];

struct TerminalCaps {
  ColourMode colours = ColourMode::kSixteen;
  bool utf8 = true;
  std::string clear = "\x1b[H\x1b[2J";
  std::string hide_cursor = "\x1b[?25l";
  std::string show_cursor = "\x1b[?25h";
  std::string reset_attributes = "\x1b[0m";
  /// Whether clearing fills the screen in the current background (terminfo
  /// bce): then a full repaint clears in the screen's commonest blank and
  /// sends only the cells that differ from it.
  bool erases_in_background = false;
  /// Cursor to a 0-based window row and column.
  std::function<std::string(int row, int column)> cursor_to;
};

/// ECMA-48 cursor position, for terminals whose terminfo has none.
std::string EcmaCursorTo(int row, int column);

/// An attribute as it is shown: with `ice` (iCE colours), a set blink bit
/// is a bright background, bit 8 of the result, and nothing blinks.
constexpr int ShownAttribute(uint8_t attr, bool ice) {
  return ice && (attr & 0x80) != 0 ? (attr & 0x7F) | 0x100 : attr;
}

/// The shortest SGR sequence from attribute `from` (-1: unknown) to `to`,
/// either an attribute byte or a ShownAttribute(). A bright background is
/// SGR 100-107 in 16 colours and the palette's in direct colour; 8 colours
/// drop its bright bit.
std::string AttributeChange(int from, int to, ColourMode mode);

class Painter {
 public:
  explicit Painter(TerminalCaps caps);

  /// The window's size in cells; a change repaints everything.
  void Resize(int columns, int rows);
  /// The code page of the cells' bytes and whether their blink bit is a
  /// bright background; a change repaints everything.
  void SetLook(const CodePage& page, bool ice) {
    if (&page != page_ || ice != ice_) known_ = false;
    page_ = &page;
    ice_ = ice;
  }
  /// Forget what the terminal shows: the next Paint clears and repaints.
  void Invalidate() { known_ = false; }
  /// Whether the next Paint clears and repaints.
  bool repaints_all() const { return !known_; }
  /// Others have written since (a picture over the cells) and hidden the
  /// cursor: where it stands and the attributes are not known, and it is
  /// shown again only once cells are drawn.
  void ForgetCursor() {
    cursor_row_ = cursor_column_ = -1;
    sgr_ = -1;
    cursor_elsewhere_ = true;
  }
  /// Bells up to `count` have been sounded already.
  void SkipBells(uint64_t count) { bells_ = count; }

  /// Appends to `out` what makes the terminal show `screen`, with the cursor
  /// shown at the screen's cursor. Appends nothing when nothing changed.
  /// While the window is smaller than the screen, its top row says so in
  /// reverse video, attribute 0x70 ("mview needs 80 x 25; this window is
  /// 40 x 10", cut to the width), the rows below it show the rows of the
  /// screen around the cursor, and while a pan is offered in a window of
  /// fewer rows than the screen, the notice names its keys (": Up/Down
  /// show the rest").
  void Paint(const Screen& screen, std::string& out);

  /// What Terminal::PanView() asks for. False when the window shows every
  /// row of the screen: nothing to pan.
  bool PanView(Pan pan);

  /// The window row, 0-based, that shows screen row `row` (1-based).
  int WindowRow(int row) const { return row - 1 - origin_row_ + top_; }
  int WindowColumn(int column) const { return column - 1 - origin_column_; }
  /// The window rows in use: the notice's and the screen's.
  int view_rows() const { return top_ + view_rows_; }
  const TerminalCaps& caps() const { return caps_; }

 private:
  void MoveTo(int row, int column, std::string& out);
  bool TooSmall() const { return window_columns_ < kColumns || window_rows_ < kRows; }
  // The notice of a window too small, for its size and whether a pan is
  // offered.
  std::string SmallWindowNotice() const;
  // The top row's notice of a window too small for the screen.
  void PaintSmallWindowNotice(std::string& out);
  // The attribute of most of the blanks (spaces) in view.
  uint8_t CommonestBlank(const Screen& screen) const;
  void FollowCursor(const Screen& screen);

  TerminalCaps caps_;
  int window_columns_ = kColumns;
  int window_rows_ = kRows;
  int view_columns_ = kColumns;
  int view_rows_ = kRows;  // the rows of the screen in view
  int top_ = 0;            // the window rows above them: the notice's
  int origin_row_ = 0;     // the screen rows above the view, and columns left of it
  int origin_column_ = 0;
  bool pan_offered_ = false;
  bool panned_ = false;  // the view stays where a pan put it
  int notice_width_ = 0;        // the notice's width on the terminal
  bool notice_stale_ = false;  // its words have changed since
  bool known_ = false;
  Cell front_[kRows][kColumns] = {};
  int cursor_row_ = -1;  // the terminal's cursor, window cells; -1 unknown
  int cursor_column_ = -1;
  int sgr_ = -1;
  bool cursor_hidden_ = false;
  bool cursor_elsewhere_ = false;  // moved and hidden by others
  uint64_t bells_ = 0;
  const CodePage* page_ = &Cp437();
  bool ice_ = false;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PAINTER_H_

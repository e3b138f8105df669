// Brings a terminal's window up to date with a Page (console/page.h): the
// bytes to send. Knows escape sequences but owns no device.
#ifndef MVIEW_CONSOLE_PAGE_PAINTER_H_
#define MVIEW_CONSOLE_PAGE_PAINTER_H_

#include <string>
#include <vector>

#include "console/page.h"
#include "console/painter.h"

namespace mview {

/// Sends only the cells that differ from what the window shows, with the
/// fewest colour changes and cursor moves it sees; the whole page after a
/// change of size or Invalidate().
class PagePainter {
 public:
  explicit PagePainter(const TerminalCaps& caps) : caps_(caps) {}
  void Invalidate() { known_ = false; }
  /// The code page of the cells' bytes and whether their blink bit is a
  /// bright background, as Painter::SetLook(); a change repaints all.
  void SetLook(const CodePage& page, bool ice) {
    if (&page != page_ || ice != ice_) known_ = false;
    page_ = &page;
    ice_ = ice;
  }
  void Paint(const Page& page, std::string& out);

 private:
  const TerminalCaps& caps_;
  const CodePage* page_ = &Cp437();
  bool ice_ = false;
  bool known_ = false;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> front_;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PAGE_PAINTER_H_

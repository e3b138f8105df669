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
  void Paint(const Page& page, std::string& out);

 private:
  const TerminalCaps& caps_;
  bool known_ = false;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> front_;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PAGE_PAINTER_H_

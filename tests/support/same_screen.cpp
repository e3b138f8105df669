#include "tests/support/same_screen.h"

#include <sstream>

namespace mview {

std::string ScreenDifference(const Screen& got, const Screen& want) {
  std::ostringstream out;
  if (got.cursor_column() != want.cursor_column() || got.cursor_row() != want.cursor_row()) {
    out << "cursor (" << got.cursor_column() << "," << got.cursor_row() << ") against ("
        << want.cursor_column() << "," << want.cursor_row() << ")";
  } else if (got.text_attribute() != want.text_attribute()) {
    out << "attribute " << int(got.text_attribute()) << " against " << int(want.text_attribute());
  } else if (got.bells() != want.bells()) {
    out << got.bells() << " bells against " << want.bells();
  } else {
    for (int r = 1; r <= kRows && out.tellp() == 0; ++r) {
      const RowCells rg = got.Row(r), rw = want.Row(r);
      for (int c = 1; c <= kColumns; ++c) {
        const Cell g{rg.ch[c - 1], rg.attr[c - 1]}, w{rw.ch[c - 1], rw.attr[c - 1]};
        if (!(g == w) || !(got.At(c, r) == g) || !(want.At(c, r) == w)) {
          out << "cell (" << c << "," << r << "): " << int(got.At(c, r).ch) << "/"
              << int(got.At(c, r).attr) << " against " << int(want.At(c, r).ch) << "/"
              << int(want.At(c, r).attr);
          break;
        }
      }
    }
  }
  return out.str();
}

}  // namespace mview

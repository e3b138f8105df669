// Any bytes as plain text or ANSI art: drawn onto the 80 x 25 screen by
// the fast form whole and in pieces and by the plain form a byte at a time,
// the cursor always on it and every screen, bell count and cursor the same;
// drawn onto a picture by both forms, the same rows handed on in order and
// the height where the drawing reached. And any file's end read as a SAUCE
// record: the text it leaves within the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "console/tall_screen.h"
#include "files/sauce.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/stream_walk.h"

namespace {

using mview::StreamFormat;

void Check(bool holds) {
  if (!holds) std::abort();
}

struct Kept : mview::RowSink {
  std::vector<mview::RowCells> rows;
  void TakeRow(const mview::RowCells& row) override { rows.push_back(row); }
};

// A console over a blank screen, taken over as the viewer's is.
struct OnScreen {
  mview::Screen screen;
  mview::ScriptedTerminal terminal;
  mview::Console console{screen, terminal};
  OnScreen() { console.ClearScreen(); }
};

void CheckSame(const mview::Screen& a, const mview::Screen& b) {
  Check(a.bells() == b.bells());
  Check(a.cursor_column() == b.cursor_column() && a.cursor_row() == b.cursor_row());
  Check(a.text_attribute() == b.text_attribute());
  for (int r = 1; r <= mview::kRows; ++r) {
    const mview::RowCells x = a.Row(r), y = b.Row(r);
    Check(std::memcmp(&x, &y, sizeof x) == 0);
  }
}

using ScreenWalk = mview::StreamWalk<mview::Console>;
using TallWalk = mview::StreamWalk<mview::TallScreen>;

template <typename Walk>
void CheckSameWalk(const Walk& a, const Walk& b) {
  Check(a.cursor_column() == b.cursor_column() && a.cursor_row() == b.cursor_row());
  Check(a.ice() == b.ice() && a.attribute() == b.attribute());
  Check(a.last_drawn_row() == b.last_drawn_row());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const StreamFormat format = (data[0] & 1) ? StreamFormat::kAnsi : StreamFormat::kPlain;
  const bool ice = (data[0] & 2) != 0;
  const size_t piece = 1 + data[1] % 17;
  data += 2;
  size -= 2;

  // The bytes with room behind them, as a reader hands them over.
  std::vector<uint8_t> padded(data, data + size);
  padded.resize(size + mview::PaddedBytes::kRoom);
  auto part = [&](size_t at, size_t n) {
    return mview::PaddedBytes::WithRoomBehind(padded.data() + at, n);
  };

  OnScreen whole, pieces, plainly;
  ScreenWalk all(whole.console, format, 7, ice), parts(pieces.console, format, 7, ice),
      plain(plainly.console, format, 7, ice);
  all.Feed(part(0, size));
  all.Finish();
  for (size_t i = 0; i < size; i += piece) {
    if (!parts.Feed(part(i, std::min(piece, size - i)))) break;
  }
  parts.Finish();
  plain.FeedPlainly(data, size);
  plain.Finish();
  Check(all.cursor_column() >= 1 && all.cursor_column() <= mview::kColumns);
  Check(all.cursor_row() >= 1 && all.cursor_row() <= mview::kRows);
  Check(all.cursor_column() == whole.screen.cursor_column());
  Check(all.cursor_row() == whole.screen.cursor_row());
  CheckSameWalk(all, plain);
  CheckSameWalk(parts, plain);
  CheckSame(whole.screen, plainly.screen);
  CheckSame(pieces.screen, plainly.screen);

  // A picture kept small: a cursor may ask for any row up to its last.
  constexpr int64_t kRows = 300;
  Kept fast_rows, plain_rows;
  mview::TallScreen fast_tall(fast_rows, 7), plain_tall(plain_rows, 7);
  TallWalk tall(fast_tall, format, 7, ice, {kRows, false});
  TallWalk tall_plainly(plain_tall, format, 7, ice, {kRows, false});
  tall.Feed(part(0, size));
  tall.Finish();
  tall_plainly.FeedPlainly(data, size);
  tall_plainly.Finish();
  CheckSameWalk(tall, tall_plainly);
  Check(fast_tall.bells() == plain_tall.bells());
  Check(tall.cursor_column() == fast_tall.cursor_column());
  Check(tall.cursor_row() == fast_tall.cursor_row());
  const int64_t height = mview::DrawnHeight(tall, format);
  Check(tall.cursor_row() >= 1 && tall.cursor_row() <= kRows);
  Check(height >= 1 && height <= kRows);
  fast_tall.Finish(height);
  plain_tall.Finish(height);
  Check(fast_rows.rows.size() == static_cast<size_t>(height));
  Check(plain_rows.rows.size() == fast_rows.rows.size());
  for (size_t r = 0; r < fast_rows.rows.size(); ++r) {
    Check(std::memcmp(&fast_rows.rows[r], &plain_rows.rows[r], sizeof(mview::RowCells)) == 0);
  }

  if (std::optional<mview::Sauce> sauce = mview::ParseSauce({data, size}, size)) {
    Check(sauce->text_size + mview::kSauceRecordSize <= size);
    Check(sauce->comments.size() <= 255);
  }
  return 0;
}

// Any bytes as plain text or ANSI art: drawn whole and in pieces onto the
// 80 x 25 screen, the cursor always on it and both screens the same; drawn
// onto a picture, the rows handed on in order and the height where the
// drawing reached. And any file's end read as a SAUCE record: the text it
// leaves within the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/screen.h"
#include "files/sauce.h"
#include "viewer/stream_cells.h"
#include "viewer/stream_walk.h"

namespace {

using mview::StreamFormat;

void Check(bool holds) {
  if (!holds) std::abort();
}

struct Counted : mview::RowSink {
  size_t rows = 0;
  void TakeRow(const mview::RowCells&) override { ++rows; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const StreamFormat format = (data[0] & 1) ? StreamFormat::kAnsi : StreamFormat::kPlain;
  const bool ice = (data[0] & 2) != 0;
  const size_t piece = 1 + data[1] % 17;
  data += 2;
  size -= 2;

  mview::Screen whole, pieces;
  mview::ScreenCells whole_cells(whole), piece_cells(pieces);
  mview::StreamWalk all(whole_cells, format, 7, ice), parts(piece_cells, format, 7, ice);
  all.Feed(data, size);
  all.Finish();
  for (size_t i = 0; i < size; i += piece) {
    if (!parts.Feed(data + i, std::min(piece, size - i))) break;
  }
  parts.Finish();
  Check(all.cursor_column() >= 1 && all.cursor_column() <= mview::kColumns);
  Check(all.cursor_row() >= 1 && all.cursor_row() <= mview::kRows);
  Check(all.cursor_column() == parts.cursor_column() && all.cursor_row() == parts.cursor_row());
  Check(all.ice() == parts.ice() && all.attribute() == parts.attribute());
  for (int r = 1; r <= mview::kRows; ++r) {
    const mview::RowCells a = whole.Row(r), b = pieces.Row(r);
    Check(std::memcmp(&a, &b, sizeof a) == 0);
  }

  // A picture kept small: a cursor may ask for any row up to its last.
  constexpr int64_t kRows = 300;
  Counted sink;
  mview::PictureCells picture(sink, kRows);
  mview::StreamWalk tall(picture, format, 7, ice);
  tall.Feed(data, size);
  tall.Finish();
  const int64_t height = mview::DrawnHeight(tall, format);
  Check(tall.cursor_row() >= 1 && tall.cursor_row() <= kRows);
  Check(height >= 1 && height <= kRows);
  picture.Finish(height);
  Check(sink.rows == static_cast<size_t>(height));

  if (std::optional<mview::Sauce> sauce = mview::ParseSauce({data, size}, size)) {
    Check(sauce->text_size + mview::kSauceRecordSize <= size);
    Check(sauce->comments.size() <= 255);
  }
  return 0;
}

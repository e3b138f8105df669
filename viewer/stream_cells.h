// Where a stream walk (viewer/stream_walk.h) draws: the 80 x 25 screen, or
// a picture of as many rows as the drawing reaches.
#ifndef MVIEW_VIEWER_STREAM_CELLS_H_
#define MVIEW_VIEWER_STREAM_CELLS_H_

#include <cstdint>
#include <deque>

#include "console/screen.h"
#include "console/tall_screen.h"
#include "viewer/stream_walk.h"

namespace mview {

/// The 80 x 25 screen: the bottom row scrolls, in the attribute the walk
/// gives. The screen's cursor is left alone until PlaceCursor().
class ScreenCells : public StreamCells {
 public:
  explicit ScreenCells(Screen& screen) : screen_(screen) {}
  int64_t rows() const override { return kRows; }
  bool scrolls() const override { return true; }
  void Set(int column, int64_t row, uint8_t ch, uint8_t attr) override {
    screen_.SetCell(column, static_cast<int>(row), Cell{ch, attr});
  }
  void Fill(int64_t row, int from, int to, uint8_t attr) override;
  void ScrollUp(uint8_t attr) override;
  void Ring() override { screen_.RingBells(1); }
  /// The screen's cursor and text attribute where the walk left them.
  void PlaceCursor(const StreamWalk& walk);

 private:
  Screen& screen_;
};

/// The most rows a picture of ANSI art holds; a row asked for below it is
/// the last one.
inline constexpr int64_t kMostArtRows = 100000;

/// A picture whose rows go on down, handed to a RowSink in order: ANSI art
/// (`most_rows` kMostArtRows) kept whole until Finish(), since a cursor may
/// go back up to any row; plain text (`most_rows` without a bound) handed
/// on as the cursor leaves each row for good. Rows nothing reached are
/// spaces in attribute 7 (black). Only the first `row_limit` rows go out.
class PictureCells : public StreamCells {
 public:
  PictureCells(RowSink& sink, int64_t most_rows, int64_t row_limit = TallScreen::kNoLimit)
      : sink_(sink), most_rows_(most_rows), row_limit_(row_limit) {}
  int64_t rows() const override { return most_rows_; }
  bool scrolls() const override { return false; }
  void Set(int column, int64_t row, uint8_t ch, uint8_t attr) override;
  void Fill(int64_t row, int from, int to, uint8_t attr) override;
  void ScrollUp(uint8_t) override {}
  void Ring() override {}
  void Settled(int64_t row) override;
  /// Whether every row up to the limit has gone out: drawing more changes
  /// nothing.
  bool Full() const { return next_out_ > row_limit_; }
  /// Hands on every row up to `height` (at least one row) not handed on.
  void Finish(int64_t height);

 private:
  RowCells& Open(int64_t row);

  RowSink& sink_;
  const int64_t most_rows_;
  const int64_t row_limit_;
  int64_t next_out_ = 1;    // the first row not handed on; rows_[0] is it
  std::deque<RowCells> rows_;
};

/// The height of what a walk drew as rows of output: for ANSI art its last
/// drawn row; for plain text every row a line feed ended, and the row the
/// cursor is on when anything stands or moved there; at least one.
int64_t DrawnHeight(const StreamWalk& walk, StreamFormat format);

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_CELLS_H_

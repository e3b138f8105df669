// The rows of a file in the plain or ANSI format for the whole view
// (viewer/whole_view.h): drawn whole once, as pipe mode draws them
// (viewer/stream_file.h), and kept as cells, since a cursor may go back up
// to any row of ANSI art.
#ifndef MVIEW_VIEWER_STREAM_ROWS_H_
#define MVIEW_VIEWER_STREAM_ROWS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/screen.h"
#include "viewer/archive_entries.h"
#include "viewer/file_format.h"
#include "viewer/row_source.h"
#include "viewer/settings.h"

namespace mview {

class CellRows final : public RowSource {
 public:
  /// The most rows kept: ANSI art's picture holds no more, and plain text
  /// is cut there too, so that memory stays bounded (160 bytes a row).
  static constexpr int64_t kMostRows = 100000;

  /// Draws `file` in look.format (plain or ansi) whole. A failure stop
  /// names the file, as DrawStreamWhole() says.
  CellRows(const FileLook& look, const FileName& file, ColourTable table);

  void Seek(int64_t n) override;
  /// The next row's characters.
  bool Next(std::span<const uint8_t>& line) override;
  /// The next row's cells; null past the last.
  const RowCells* NextCells();
  int64_t at() const override { return row_; }
  std::optional<int64_t> count() const override { return static_cast<int64_t>(rows_.size()); }
  /// Whether the blink bit is a bright background at the end of the file.
  bool ice() const { return ice_; }

 private:
  std::vector<RowCells> rows_;
  int64_t row_ = 0;
  bool ice_;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_ROWS_H_

#include "viewer/stream_rows.h"

#include <algorithm>

#include "console/tall_screen.h"
#include "viewer/stream_file.h"

namespace mview {
namespace {

class KeptRows final : public RowSink {
 public:
  explicit KeptRows(std::vector<RowCells>& rows) : rows_(rows) {}
  void TakeRow(const RowCells& row) override { rows_.push_back(row); }

 private:
  std::vector<RowCells>& rows_;
};

}  // namespace

CellRows::CellRows(const FileLook& look, const FileName& file, ColourTable table)
    : ice_(look.ice) {
  KeptRows kept(rows_);
  DrawStreamWhole(kept, look, file, table, kMostRows, [this](bool ice) { ice_ = ice; });
}

void CellRows::Seek(int64_t n) {
  row_ = std::clamp<int64_t>(n, 0, static_cast<int64_t>(rows_.size()));
}

bool CellRows::Next(std::span<const uint8_t>& line) {
  const RowCells* cells = NextCells();
  if (cells == nullptr) return false;
  line = {cells->ch, kColumns};
  return true;
}

const RowCells* CellRows::NextCells() {
  if (row_ >= static_cast<int64_t>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(row_++)];
}

}  // namespace mview

// Any bytes as a marked-up file, drawn whole onto the tall screen: every
// row is handed on once, as many as the drawing reached; every cell holds
// an attribute the settings or the clearing can produce; the bells are
// those the 80 x 25 screen rings; and a drawing cut to its first N rows
// (N from the input's first byte) is the first N rows of the whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console/tall_screen.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/display.h"
#include "viewer/whole_file.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

struct Rows : mview::RowSink {
  std::vector<mview::RowCells> rows;
  void TakeRow(const mview::RowCells& row) override { rows.push_back(row); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  const std::string& path = mview::fuzz::TempFile("whole");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  uint8_t table[10];
  for (int i = 0; i < 10; ++i) table[i] = static_cast<uint8_t>(0x40 + i);
  Rows whole;
  TallScreen screen(whole);
  DrawWholeFile(screen, path, table);
  screen.Finish();
  const int64_t want = screen.rows_reached() > 0 ? screen.rows_reached() : 1;
  if (static_cast<int64_t>(whole.rows.size()) != want) std::abort();
  for (const RowCells& row : whole.rows) {
    for (int c = 0; c < kColumns; ++c) {
      const uint8_t a = row.attr[c];
      if (a != 15 && (a < 0x40 || a > 0x49)) std::abort();
    }
  }
  Screen small;
  ScriptedTerminal terminal;
  Console console(small, terminal);
  ViewFilePlainly(console, path, table);
  if (small.bells() != screen.bells()) std::abort();

  const int64_t limit = size > 0 ? 1 + data[0] % 40 : 1;
  Rows first;
  TallScreen cut(first, 15, limit);
  DrawWholeFile(cut, path, table);
  cut.Finish();
  if (static_cast<int64_t>(first.rows.size()) != std::min<int64_t>(limit, want)) std::abort();
  for (size_t r = 0; r < first.rows.size(); ++r) {
    if (std::memcmp(&first.rows[r], &whole.rows[r], sizeof(RowCells)) != 0) std::abort();
  }
  return 0;
}

// Any bytes as a marked-up file, drawn onto the screen: the call returns,
// the cursor stays on the screen, every cell holds an attribute that the
// settings or the screen's rules can produce, and the screen is the one the
// character-by-character drawing leaves, in every processor form. Drawn onto a tall screen too, it
// leaves the rows, cursor and bells of the whole file's plain drawing.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "tests/support/same_screen.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/display.h"
#include "viewer/whole_file.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  const std::string& path = mview::fuzz::TempFile("display");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Distinct attributes, none of them 15, so that each cell tells where its
  // attribute came from.
  uint8_t table[10];
  const uint8_t base = size > 0 && (data[0] & 1) ? 0x20 : 0x40;
  for (int i = 0; i < 10; ++i) table[i] = static_cast<uint8_t>(base + i);
  // The best processor form, then the others this processor runs (the
  // run-on stream's count and writer come in forms), each against the plain
  // drawing.
  using Draw = void (*)(Console&, std::string_view, ColourTable);
  std::vector<Draw> forms = {ViewFile, ViewFilePortably};
#if defined(__x86_64__)
  if (ThisCpu().popcnt) forms.push_back(ViewFileWithPopcnt);
#endif
  Screen plain_screen;
  ScriptedTerminal plain_terminal;
  Console plain(plain_screen, plain_terminal);
  ViewFilePlainly(plain, path, table);
  for (Draw draw : forms) {
    Screen screen;
    ScriptedTerminal terminal;
    Console console(screen, terminal);
    draw(console, path, table);
    if (screen.cursor_column() < 1 || screen.cursor_column() > kColumns ||
        screen.cursor_row() < 1 || screen.cursor_row() > kRows) {
      std::abort();
    }
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        uint8_t a = screen.At(c, r).attr;
        bool known = a == 15;
        for (int i = 0; i < 10; ++i) known = known || a == table[i];
        if (!known) std::abort();
      }
    }
    if (!ScreenDifference(screen, plain_screen).empty()) std::abort();
  }

  struct Rows : RowSink {
    std::vector<RowCells> rows;
    void TakeRow(const RowCells& row) override { rows.push_back(row); }
  } fast_rows, plain_rows;
  TallScreen fast_tall(fast_rows, 15, 400);
  TallScreen plain_tall(plain_rows, 15, 400);
  ViewWholeFile(fast_tall, path, table);
  DrawWholeFile(plain_tall, path, table);
  if (fast_tall.cursor_column() != plain_tall.cursor_column() ||
      fast_tall.cursor_row() != plain_tall.cursor_row() || fast_tall.bells() != plain_tall.bells()) {
    std::abort();
  }
  fast_tall.Finish();
  plain_tall.Finish();
  if (fast_rows.rows.size() != plain_rows.rows.size()) std::abort();
  for (size_t r = 0; r < fast_rows.rows.size(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (fast_rows.rows[r].ch[c] != plain_rows.rows[r].ch[c] ||
          fast_rows.rows[r].attr[c] != plain_rows.rows[r].attr[c]) {
        std::abort();
      }
    }
  }
  return 0;
}

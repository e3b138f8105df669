// Any bytes as a marked-up file, drawn onto the screen: the call returns,
// the cursor stays on the screen, every cell holds an attribute that the
// settings or the screen's rules can produce, and the screen is the one the
// character-by-character drawing leaves.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/scripted_terminal.h"
#include "viewer/display.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

std::string TempFile() {
  static std::string path = [] {
    std::string made_name = mview::fuzz::TempTemplate("display");
    char* name = made_name.data();
    int fd = mkstemp(name);
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  std::string path = TempFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Distinct attributes, none of them 15, so that each cell tells where its
  // attribute came from.
  uint8_t table[10];
  const uint8_t base = size > 0 && (data[0] & 1) ? 0x20 : 0x40;
  for (int i = 0; i < 10; ++i) table[i] = static_cast<uint8_t>(base + i);
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  ViewFile(console, path, table);
  if (screen.cursor_column() < 1 || screen.cursor_column() > kColumns || screen.cursor_row() < 1 ||
      screen.cursor_row() > kRows) {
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
  Screen plain_screen;
  ScriptedTerminal plain_terminal;
  Console plain(plain_screen, plain_terminal);
  ViewFilePlainly(plain, path, table);
  if (plain_screen.cursor_column() != screen.cursor_column() ||
      plain_screen.cursor_row() != screen.cursor_row() || plain_screen.bells() != screen.bells()) {
    std::abort();
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (!(plain_screen.At(c, r) == screen.At(c, r))) std::abort();
    }
  }
  return 0;
}

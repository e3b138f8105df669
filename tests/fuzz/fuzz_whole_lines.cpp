// Any bytes as a marked-up file, each line whole as pipe mode writes it:
// the lines the whole view reads again from its checkpoints are the text
// file's, from the start and after a seek; the fast drawing of each line
// equals its plain drawing; and its text holds no control byte but the
// line feed at its end.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/cell_text.h"
#include "files/text_file.h"
#include "tests/fuzz/fuzz_temp.h"
#include "viewer/markup.h"
#include "viewer/row_source.h"
#include "viewer/whole_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  const std::string& path = mview::fuzz::TempFile("whole_lines");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  uint8_t table[10];
  for (int i = 0; i < 10; ++i) table[i] = static_cast<uint8_t>(0x40 + i);
  TextFile file(kLongestLine, kRunEnds, kEscapesAndCentres);
  file.Open(path, Location{0, 0});
  FileRows rows(path);
  CellText cells;
  std::vector<std::string> lines;
  std::string text;
  while (!file.AtEnd(Location{0, 0})) {
    for (const TextLine& line : file.ReadLines(Location{0, 0})) {
      std::span<const uint8_t> again;
      if (!rows.Next(again)) std::abort();
      const std::string bytes(reinterpret_cast<const char*>(line.bytes()), line.size());
      if (std::string(reinterpret_cast<const char*>(again.data()), again.size()) != bytes) {
        std::abort();
      }
      lines.push_back(bytes);
      WideRow fast, plain;
      DrawWideLine(line, table, fast);
      DrawWideLinePlainly(line.span(), table, plain);
      if (fast.width != plain.width) std::abort();
      for (size_t c = 0; c < fast.width; ++c) {
        if (fast.ch[c] != plain.ch[c] || fast.attr[c] != plain.attr[c]) std::abort();
      }
      text.clear();
      cells.AppendText(text, fast.ch, fast.width);
      for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<uint8_t>(text[i]) < 32 || text[i] == 127) std::abort();
      }
      if (text.back() != '\n') std::abort();
    }
  }
  std::span<const uint8_t> past;
  if (rows.Next(past) || rows.count() != static_cast<int64_t>(lines.size())) std::abort();
  // Any line again, after a seek.
  for (size_t k = 0; k < lines.size(); k += 1 + lines.size() / 7) {
    rows.Seek(static_cast<int64_t>(k));
    std::span<const uint8_t> line;
    if (!rows.Next(line) ||
        std::string(reinterpret_cast<const char*>(line.data()), line.size()) != lines[k]) {
      std::abort();
    }
  }
  return 0;
}

// The whole file drawn plainly: one character at a time, each placed and
// coloured as the format's rules read, as ViewFilePlainly() draws on the
// screen.
#include "viewer/whole_file.h"

#include <cstdint>
#include <span>
#include <string>

#include "files/search.h"
#include "files/text_file.h"
#include "viewer/display.h"
#include "viewer/line_walk.h"
#include "viewer/markup.h"

namespace mview {
namespace {

void DrawOpenFile(TallScreen& screen, TextFile& file, ColourTable table) {
  int64_t row = 0;
  while (!screen.Full() && !file.AtEnd(where::kViewEndTest)) {
    // One line at a time, and none while a pipe's data has not come: the
    // end test says no then too, and the end that may follow is no line.
    std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine, 1);
    if (lines.empty()) screen.Pause();
    for (const TextLine& line : lines) {
      screen.StartLine(++row);
      DrawLinePlainly(screen, line.span(), row, table);
    }
  }
  file.Close(where::kViewClose);
}

}  // namespace

void DrawWholeFile(TallScreen& screen, std::string_view path, ColourTable table) {
  std::string name(path.substr(0, kMaxPathLength));
  try {
    TextFile file(kLongestLine);
    file.Open(name, where::kViewOpen);
    DrawOpenFile(screen, file, table);
  } catch (FailureStop& stop) {
    stop.path = name;
    throw;
  }
}

void DrawWholeStandardInput(TallScreen& screen, ColourTable table) {
  try {
    TextFile file(kLongestLine);
    file.OpenStandardInput(where::kViewOpen);
    DrawOpenFile(screen, file, table);
  } catch (FailureStop& stop) {
    stop.standard_input = true;
    throw;
  }
}

}  // namespace mview

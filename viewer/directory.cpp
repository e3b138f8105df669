#include "viewer/directory.h"

#include <string>

#include "files/search.h"
#include "viewer/driver.h"

namespace mview {
namespace {
constexpr int kFieldWidth = 20;
constexpr int kPauseInterval = 80;
}  // namespace

void ShowDirectory(Console& console, std::string_view mask_argument) {
  std::string mask(mask_argument.substr(0, kMaxPathLength));
  if (mask.empty()) mask = "*.*";
  console.WriteText("Directory of ");
  console.WriteText(mask);
  console.WriteLineEnd();
  int listed = 0;  // since the last pause
  SearchRecord search;
  FindFirst(mask, kAnyFile, search);
  while (LastSearchError() == 0) {
    if (IsListableEntry(search.attr)) {
      console.WriteText(search.name, kFieldWidth);
      if (++listed == kPauseInterval) {
        console.WriteText("--MORE--");
        if (console.ReadKeystroke() == 0) console.ReadKeystroke();
        console.MoveCursor(1, console.CursorRow());
        console.ClearToLineEnd();
        listed = 0;
      }
    }
    FindNext(search);
  }
}

}  // namespace mview

#include <string>

#include "viewer/viewer.h"

namespace mview {
namespace {
constexpr int kFieldWidth = 20;
constexpr uint8_t kPauseInterval = 80;
}  // namespace

void ShowDirectory(Console& console, std::string_view mask_argument) {
  std::string mask(mask_argument.substr(0, kMaxPathLength));
  ListedCount = 0;
  if (mask.empty()) mask = "*.*";
  console.WriteText("Directory of ");
  console.WriteText(mask);
  console.WriteLineEnd();
  SearchRecord& search = GlobalSearch;
  FindFirst(mask, AnyFile, search);
  while (LastSearchError() == 0) {
    if (IsListableEntry(search.attr)) {
      console.WriteText(search.name, kFieldWidth);
      ++ListedCount;
      if (ListedCount == kPauseInterval) {
        console.WriteText("--MORE--");
        if (console.ReadKeystroke() == 0) console.ReadKeystroke();
        console.MoveCursor(1, console.CursorRow());
        console.ClearToLineEnd();
        ListedCount = 0;
      }
    }
    FindNext(search);
  }
}

}  // namespace mview

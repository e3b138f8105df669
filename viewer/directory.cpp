#include "viewer/directory.h"

#include <string>

#include "files/search.h"
#include "viewer/listable.h"
#include "viewer/messages.h"

namespace mview {
namespace {

constexpr int kFieldWidth = 20;
constexpr int kFieldsBetweenPauses = 80;

// The 20-column fields a name of `cells` cells takes: one while it is
// shorter than a field, else as many as leave a blank before it.
int FieldsFor(size_t cells) {
  if (cells < static_cast<size_t>(kFieldWidth)) return 1;
  return static_cast<int>((cells + 1 + kFieldWidth - 1) / kFieldWidth);
}

void Pause(Console& console) {
  console.WriteText("--MORE--");
  if (console.ReadKeystroke() == 0) console.ReadKeystroke();
  console.MoveCursor(1, console.CursorRow());
  console.ClearToLineEnd();
}

}  // namespace

void ShowDirectory(Console& console, std::string_view mask_argument) {
  std::string mask(mask_argument.substr(0, kMaxPathLength));
  if (mask.empty()) mask = "*.*";
  console.WriteText("Directory of ");
  console.WriteGlyphs(ScreenName(mask));
  console.WriteLineEnd();
  int fields = 0;  // since the last pause
  SearchRecord search;
  FindFirst(mask, kAnyFile, search);
  while (LastSearchError() == 0) {
    if (IsListableEntry(search.attr)) {
      const std::string name = ScreenName(search.name);
      const int wanted = FieldsFor(name.size());
      if (fields + wanted > kFieldsBetweenPauses) {
        // Not split across the pause: blank fields up to it, the name after.
        console.WriteText("", (kFieldsBetweenPauses - fields) * kFieldWidth);
        Pause(console);
        fields = 0;
      }
      console.WriteGlyphs(name, wanted * kFieldWidth);
      fields += wanted;
      if (fields == kFieldsBetweenPauses) {
        Pause(console);
        fields = 0;
      }
    }
    FindNext(search);
  }
}

}  // namespace mview

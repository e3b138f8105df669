#include "viewer/driver.h"

#include <string>

#include "viewer/directory.h"
#include "viewer/display.h"
#include "viewer/settings.h"

namespace mview {
namespace {

constexpr uint8_t kPromptAttribute = 15;

std::string Cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

void ReportNotFound(Console& console) {
  console.WriteLineEnd();
  console.SetTextAttribute(kPromptAttribute);
  console.WriteText("The file was ");
  console.SetTextColour(132);  // red, blinking
  console.WriteText("NOT");
  console.SetTextColour(15);
  console.WriteText(" found.");
  console.WriteLineEnd();
  console.WriteLineEnd();
}

// Shows each match of `file_spec` in turn, with the prompt and a key after
// each, until the matches run out or the key is ESC.
void WalkMatches(Console& console, const Settings& settings, const std::string& file_spec) {
  // Each match is shown from the directory the search looked in.
  const std::string directory(DirectoryPart(file_spec));
  const bool wildcard = file_spec.find_first_of("*?") != std::string::npos;
  bool quit_requested = false;
  SearchRecord search;
  FindFirst(file_spec, kAnyFile, search);
  while (LastSearchError() == 0 && !quit_requested) {
    console.SetTextAttribute(kPromptAttribute);
    console.ClearScreen();
    if (IsListableEntry(search.attr)) {
      ViewFile(console, Cut(directory + search.name, kMaxPathLength), ChosenTable(settings));
    }
    console.MoveCursor(1, 25);
    console.SetTextAttribute(kPromptAttribute);
    console.WriteText("Press any key ");
    if (wildcard) {
      console.WriteText("for next file matching '");
      console.WriteText(file_spec);
      console.WriteText("' or ESC to quit");
    }
    console.WriteText("...");
    uint8_t code = console.ReadKeystroke();
    if (code == 0) {
      console.ReadKeystroke();  // the scan code: no extended key quits
    } else if (code == kEscKey) {
      quit_requested = true;
    }
    FindNext(search);
  }
}

}  // namespace

bool IsListableEntry(uint8_t attribute) {
  switch (attribute) {
    case attr::kReadOnly:
    case attr::kHidden:
    case attr::kSystem:
    case attr::kVolumeLabel:
    case attr::kDirectory:
      return false;
    default:
      return true;
  }
}

bool FileExists(std::string_view name, SearchRecord* found) {
  SearchRecord own;
  SearchRecord& search = found != nullptr ? *found : own;
  FindFirst(name.substr(0, kMaxPathLength), kAnyFile, search);
  while (LastSearchError() == 0) {
    if (IsListableEntry(search.attr)) return true;
    FindNext(search);
  }
  return false;
}

int RunViewer(Console& console, const std::vector<std::string>& args) {
  const Settings settings = LoadSettings(console);
  std::string file_spec;
  if (!args.empty()) {
    file_spec = Cut(args[0], kMaxPathLength);
  } else {
    console.SetTextAttribute(kPromptAttribute);
    console.ClearScreen();
    ShowDirectory(console, "*.*");
    console.WriteLineEnd();
    console.WriteText("Enter filename (or mask): ");
    file_spec = Cut(console.ReadConsoleLine(), kMaxPathLength);
  }
  if (FileExists(file_spec)) {
    WalkMatches(console, settings, file_spec);
  } else {
    ReportNotFound(console);
  }
  return 0;
}

}  // namespace mview

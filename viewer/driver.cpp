#include <string>

#include "viewer/viewer.h"

namespace mview {

Settings SettingsRecord;
std::string FileSpec;
bool QuitRequested = false;
SearchRecord GlobalSearch;
uint8_t ListedCount = 0;

namespace {

constexpr uint8_t kPromptAttribute = 15;
constexpr uint8_t kEsc = 27;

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

void WalkMatches(Console& console) {
  // Each match is shown from the directory the search looked in.
  const std::string directory(DirectoryPart(FileSpec));
  const bool wildcard = FileSpec.find_first_of("*?") != std::string::npos;
  SearchRecord& search = GlobalSearch;
  FindFirst(FileSpec, AnyFile, search);
  while (LastSearchError() == 0 && !QuitRequested) {
    console.SetTextAttribute(kPromptAttribute);
    console.ClearScreen();
    if (IsListableEntry(search.attr)) {
      ViewFile(console, Cut(directory + search.name, kMaxPathLength));
    }
    console.MoveCursor(1, 25);
    console.SetTextAttribute(kPromptAttribute);
    console.WriteText("Press any key ");
    if (wildcard) {
      console.WriteText("for next file matching '");
      console.WriteText(FileSpec);
      console.WriteText("' or ESC to quit");
    }
    console.WriteText("...");
    uint8_t code = console.ReadKeystroke();
    if (code == 0) {
      console.ReadKeystroke();  // the scan code: no extended key quits
    } else if (code == kEsc) {
      QuitRequested = true;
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
  FindFirst(name.substr(0, kMaxPathLength), AnyFile, search);
  while (LastSearchError() == 0) {
    if (IsListableEntry(search.attr)) return true;
    FindNext(search);
  }
  return false;
}

int RunViewer(Console& console, const std::vector<std::string>& args) {
  LoadSettings(console);
  QuitRequested = false;
  if (!args.empty()) {
    FileSpec = Cut(args[0], kMaxPathLength);
  } else {
    console.SetTextAttribute(kPromptAttribute);
    console.ClearScreen();
    ShowDirectory(console, "*.*");
    console.WriteLineEnd();
    console.WriteText("Enter filename (or mask): ");
    FileSpec = Cut(console.ReadConsoleLine(), kMaxPathLength);
  }
  if (FileExists(FileSpec)) {
    WalkMatches(console);
  } else {
    ReportNotFound(console);
  }
  return 0;
}

}  // namespace mview

#include "viewer/driver.h"

#include <optional>
#include <string>

#include "viewer/archive_entries.h"
#include "viewer/command_line.h"
#include "viewer/directory.h"
#include "viewer/display.h"
#include "viewer/listable.h"
#include "viewer/messages.h"
#include "viewer/settings.h"
#include "viewer/stream_file.h"

namespace mview {
namespace {

constexpr uint8_t kPromptAttribute = 15;

bool HasWildcard(std::string_view wanted) {
  return wanted.find_first_of("*?") != std::string::npos;
}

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

// What the prompt after a screen offers.
enum class Prompt {
  kMatching,  // "for next file matching '<mask>' or ESC to quit"
  kNext,      // "for next file or ESC to quit"
  kLast,      // nothing more
};

// The pan an extended key's scan code asks for, if any.
std::optional<Pan> PanOfKey(uint8_t scan_code) {
  switch (scan_code) {
    case scan::kUp:
      return Pan::kLineUp;
    case scan::kDown:
      return Pan::kLineDown;
    case scan::kPgUp:
      return Pan::kPageUp;
    case scan::kPgDn:
      return Pan::kPageDown;
    default:
      return std::nullopt;
  }
}

// Writes the prompt on row 25 and waits for a key: false when it is ESC.
bool PromptAndWait(Console& console, Prompt prompt, const std::string& wanted) {
  console.MoveCursor(1, 25);
  console.SetTextAttribute(kPromptAttribute);
  console.WriteText("Press any key ");
  if (prompt == Prompt::kMatching) {
    console.WriteText("for next file matching '");
    console.WriteGlyphs(ScreenName(wanted));
    console.WriteText("' or ESC to quit");
  } else if (prompt == Prompt::kNext) {
    console.WriteText("for next file or ESC to quit");
  }
  console.WriteText("...");
  // In a window of fewer rows than the screen, the arrows and the page keys
  // show the rows it hides; every other key means what it means anywhere.
  const bool pans = console.PanView(Pan::kOffered);
  for (;;) {
    const uint8_t code = console.ReadKeystroke();
    // An extended key's scan code: none quits.
    const uint8_t scan = code == 0 ? console.ReadKeystroke() : 0;
    if (const std::optional<Pan> pan = PanOfKey(scan); pans && pan) {
      console.PanView(*pan);
      continue;
    }
    console.PanView(Pan::kOff);
    return code != kEscKey;
  }
}

// The run's choice of formats and code page, from RunViewer().
FormatOptions run_formats;

// The file (path "" for standard input) or entry in the format and code
// page chosen for it, on the screen the caller cleared.
void ViewChosen(Console& console, const Settings& settings, const FileName& file) {
  const FileLook look = ChooseLookNamed(run_formats, file);
  console.SetLook(*look.code_page, look.ice);
  KeepShownLook(look);
  if (look.format != Format::kMarked) {
    console.SetLook(*look.code_page, ViewStreamNamed(console, look, file, ChosenTable(settings)));
  } else if (look.utf8_page) {
    ViewLookedNamed(console, look, file, ChosenTable(settings));
  } else if (file.path.empty()) {
    ViewStandardInput(console, ChosenTable(settings));
  } else if (!file.entry) {
    ViewFileTo(console, file.path, ChosenTable(settings), look.text_end);  // its record read once
  } else {
    ViewNamed(console, file, ChosenTable(settings), look.text_end);
  }
}

// One screen: the screen cleared, the entry drawn when it is listable.
void ShowEntry(Console& console, const Settings& settings, const FileName& path,
               uint8_t attribute) {
  console.SetTextAttribute(kPromptAttribute);
  console.ClearScreen();
  if (IsListableEntry(attribute)) ViewChosen(console, settings, path);
}

// Why a path into a container whose walk found entries, none of them
// listable, shows nothing: a bare archive of hidden entries holds no file
// to show, as one of no entries at all.
std::string NoListableEntryInWords(std::string_view path, const archives::Located& located) {
  if (located.inner.empty()) return Quoted(path) + " holds no file";
  return NoEntryInWords(path, HasWildcard(path));
}

// What a walk has shown, and the lines for what showed nothing.
struct Walk {
  bool shown = false;
  std::vector<std::string>* unshown;
  void NothingShows(std::string_view file_spec) {
    if (unshown == nullptr) return;
    archives::Located located;
    std::string why;
    if (GoesIntoContainer(file_spec, &located) &&
        !WalkEntries(
            file_spec, located, [](const EntryToDraw&) { return false; }, &why)) {
      KeepEntryLine(why);  // an entry missing: status 1 whatever else shows
    } else if (located.what != archives::Located::What::kNoContainer) {
      unshown->push_back(NoListableEntryInWords(file_spec, located));
    } else {
      unshown->push_back(WhyNothingShows(file_spec));
    }
  }
};

// Shows each entry a path into a container names, in stored order, as
// WalkMatches shows the matches of a mask.
bool WalkEntriesShown(Console& console, const Settings& settings, const std::string& file_spec,
                      const archives::Located& located, Prompt plain, Walk& walk) {
  bool go_on = true;
  std::string why;
  const bool any = WalkEntries(
      file_spec, located,
      [&](const EntryToDraw& entry) {
        walk.shown = walk.shown || IsListableEntry(entry.attr);
        ShowEntry(console, settings, entry.file, entry.attr);
        const Prompt prompt = HasWildcard(file_spec) ? Prompt::kMatching
                              : entry.last           ? plain
                                                     : Prompt::kNext;
        go_on = PromptAndWait(console, prompt, file_spec);
        return go_on;
      },
      &why);
  if (!any) KeepEntryLine(why);
  return go_on;
}

// Shows each match of `file_spec` in turn, with the prompt and a key after
// each, until the matches run out or the key is ESC. A mask's prompt offers
// the next match; a plain name's is `plain`. False when ESC ended it.
bool WalkMatches(Console& console, const Settings& settings, const std::string& file_spec,
                 Prompt plain, Walk& walk) {
  if (archives::Located located; GoesIntoContainer(file_spec, &located)) {
    return WalkEntriesShown(console, settings, file_spec, located, plain, walk);
  }
  if (!HasWildcard(file_spec)) {
    // A plain name is one file: the entry of exactly its name, else the
    // first that matches it regardless of case.
    SearchRecord entry;
    if (!FileExists(file_spec, &entry)) {
      walk.NothingShows(file_spec);
      return true;
    }
    const std::string path = Cut(entry.directory + entry.name, kMaxPathLength);
    // Found regardless of case, an archive is walked as its exact name is.
    if (archives::Located located;
        IsListableEntry(entry.attr) && GoesIntoContainer(path, &located)) {
      return WalkEntriesShown(console, settings, file_spec, located, plain, walk);
    }
    walk.shown = true;
    ShowEntry(console, settings, path, entry.attr);
    return PromptAndWait(console, plain, file_spec);
  }
  // Each match is shown from the directory the search looked in; an
  // archive that matches is walked, as the shell's expansion of the mask
  // would have it.
  const std::string directory(DirectoryPart(file_spec));
  SearchRecord search;
  FindFirst(file_spec, kAnyFile, search);
  while (LastSearchError() == 0) {
    const std::string path = Cut(directory + search.name, kMaxPathLength);
    if (archives::Located located;
        IsListableEntry(search.attr) && GoesIntoContainer(path, &located)) {
      if (!WalkEntriesShown(console, settings, file_spec, located, plain, walk)) return false;
      FindNext(search);
      continue;
    }
    walk.shown = walk.shown || IsListableEntry(search.attr);
    ShowEntry(console, settings, path, search.attr);
    if (!PromptAndWait(console, HasWildcard(file_spec) ? Prompt::kMatching : plain, file_spec)) {
      return false;
    }
    FindNext(search);
  }
  return true;
}

// Standard input as one screen. False when ESC ended it.
bool ShowStandardInput(Console& console, const Settings& settings, Prompt prompt) {
  console.SetTextAttribute(kPromptAttribute);
  console.ClearScreen();
  ViewChosen(console, settings, "");
  return PromptAndWait(console, prompt, kStandardInput);
}

// Several arguments, as the shell expanded them: each walked in turn.
void WalkArguments(Console& console, const Settings& settings, const std::vector<std::string>& args,
                   Walk& walk) {
  struct Passing {
    std::string wanted;
    bool exact;  // named an entry exactly when it was tested
  };
  std::vector<Passing> passing;
  for (const std::string& arg : args) {
    std::string wanted = Cut(arg, kMaxPathLength);
    // Walked at all: standard input, a listable entry of exactly its name,
    // or, when no entry has exactly its name, anything FileExists finds.
    SearchRecord entry;
    const bool standard_input = wanted == kStandardInput;
    const bool exact = !standard_input && FindEntry(wanted, entry);
    if (standard_input || (exact ? IsListableEntry(entry.attr) : FileExists(wanted))) {
      passing.push_back({std::move(wanted), exact});
    } else {
      walk.NothingShows(wanted);
    }
  }
  if (passing.empty()) {
    ReportNotFound(console);
    return;
  }
  for (size_t i = 0; i < passing.size(); ++i) {
    const std::string& wanted = passing[i].wanted;
    const Prompt after = i + 1 < passing.size() ? Prompt::kNext : Prompt::kLast;
    bool go_on = true;
    SearchRecord entry;
    if (wanted == kStandardInput) {
      walk.shown = true;
      go_on = ShowStandardInput(console, settings, after);
    } else if (GoesIntoContainer(wanted)) {
      go_on = WalkMatches(console, settings, wanted, after, walk);
    } else if (FindEntry(wanted, entry)) {
      // A name the shell expanded names that entry, whatever it holds.
      walk.shown = walk.shown || IsListableEntry(entry.attr);
      ShowEntry(console, settings, wanted, entry.attr);
      go_on = PromptAndWait(console, after, wanted);
    } else if (!passing[i].exact && (HasWildcard(wanted) || FileExists(wanted))) {
      go_on = WalkMatches(console, settings, wanted, after, walk);
    } else {
      // It has gone since it was tested: passed over, and never replaced
      // by another case of its name.
      walk.NothingShows(wanted);
    }
    if (!go_on) return;
  }
}

}  // namespace

bool FileExists(std::string_view name, SearchRecord* found) {
  SearchRecord own;
  SearchRecord& search = found != nullptr ? *found : own;
  name = name.substr(0, kMaxPathLength);
  if (archives::Located located; GoesIntoContainer(name, &located)) {
    bool listable = false;
    WalkEntries(
        name, located,
        [&](const EntryToDraw& entry) {
          listable = IsListableEntry(entry.attr);
          return !listable;
        },
        nullptr);
    return listable;
  }
  // A plain name names one entry: that of exactly the name, with no
  // directory scan, when there is one.
  if (!HasWildcard(name) && FindEntry(name, search)) return IsListableEntry(search.attr);
  FindFirst(name, kAnyFile, search);
  while (LastSearchError() == 0) {
    if (IsListableEntry(search.attr)) return true;
    FindNext(search);
  }
  return false;
}

int RunViewer(Console& console, const std::vector<std::string>& args,
              std::vector<std::string>* unshown, const FormatOptions& formats) {
  run_formats = formats;
  // Names, in the listing and the prompts, in the run's code page.
  if (formats.code_page != nullptr) {
    SetNamesCodePage(*formats.code_page);
    console.SetLook(*formats.code_page, false);
  }
  Walk walk{false, unshown};
  const Settings settings = LoadSettings(console);
  if (args.size() > 1) {
    WalkArguments(console, settings, args, walk);
    return walk.shown && !AnyEntryFailed() ? 0 : kNothingShownStatus;
  }
  if (!args.empty() && args[0] == kStandardInput) {
    ShowStandardInput(console, settings, Prompt::kLast);
    return 0;
  }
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
    WalkMatches(console, settings, file_spec, Prompt::kLast, walk);
  } else {
    walk.NothingShows(file_spec);
    ReportNotFound(console);
  }
  return walk.shown && !AnyEntryFailed() ? 0 : kNothingShownStatus;
}

void ForEachEntryToDraw(const NamedFile& walk, const std::function<bool(const NamedFile&)>& each) {
  archives::Located located = archives::Locate(walk.path);
  std::string why;
  bool any = false;
  WalkEntries(
      walk.path, located,
      [&](const EntryToDraw& found) {
        if (!IsListableEntry(found.attr)) return true;
        any = true;
        return each({found.file.path, found.name, found.file.entry, located.file});
      },
      &why);
  if (!any) KeepEntryLine(why.empty() ? NoListableEntryInWords(walk.path, located) : why);
}

std::vector<NamedFile> FilesToDraw(const std::vector<std::string>& args,
                                   std::vector<std::string>& unshown, bool lazy_archives) {
  std::vector<NamedFile> files;
  for (const std::string& arg : args) {
    if (arg == kStandardInput) {
      files.push_back({"", "stdin"});
      continue;
    }
    const std::string wanted = Cut(arg, kMaxPathLength);
    const size_t before = files.size();
    // The entries of a path into a container, or of an archive found
    // regardless of case or by a mask.
    auto add_walk = [&](const std::string& path, const archives::Located& located) {
      NamedFile walk{path, "", nullptr, located.file, true};
      if (lazy_archives) {
        files.push_back(std::move(walk));
      } else {
        ForEachEntryToDraw(walk, [&](const NamedFile& found) {
          files.push_back(found);
          return true;
        });
      }
    };
    auto add = [&](const std::string& path, const std::string& name) {
      if (archives::Located located; GoesIntoContainer(path, &located)) {
        add_walk(path, located);
      } else {
        files.push_back({path, name});
      }
    };
    SearchRecord entry;
    if (archives::Located located; GoesIntoContainer(wanted, &located)) {
      add_walk(wanted, located);
      continue;
    }
    if (FindEntry(wanted, entry)) {
      if (IsListableEntry(entry.attr)) files.push_back({wanted, entry.name});
    } else if (!HasWildcard(wanted)) {
      // A plain name without an entry of exactly its name: the first that
      // matches it regardless of case.
      if (FileExists(wanted, &entry)) {
        add(Cut(entry.directory + entry.name, kMaxPathLength), entry.name);
      }
    } else {
      const std::string directory(DirectoryPart(wanted));
      SearchRecord search;
      for (FindFirst(wanted, kAnyFile, search); LastSearchError() == 0; FindNext(search)) {
        if (IsListableEntry(search.attr)) {
          add(Cut(directory + search.name, kMaxPathLength), search.name);
        }
      }
    }
    if (files.size() == before) unshown.push_back(WhyNothingShows(wanted));
  }
  return files;
}

}  // namespace mview

// The program driver: the file name or mask, the existence test and the
// walk over the matching files.
#ifndef MVIEW_VIEWER_DRIVER_H_
#define MVIEW_VIEWER_DRIVER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "viewer/file_format.h"
#include "files/search.h"
#include "viewer/archive_entries.h"

namespace mview {


/// Whether `name` matches a listable entry. Searches on past entries that
/// are not listable; `found`, when given, receives the first listable one.
bool FileExists(std::string_view name, SearchRecord* found = nullptr);

/// The exit status when no file name or mask named anything that showed;
/// one that showed anything ends with 0.
inline constexpr int kNothingShownStatus = 1;

/// The whole program after the console has started: returns the exit
/// status of a normal end. Failures leave as FailureStop, breaks as
/// BreakStop. For each file name or mask that showed nothing, `unshown`
/// (when given) receives the line that says why (WhyNothingShows()), also
/// when a failure or a break ends the run.
/// Each file is drawn in the format and code page `formats` and the file
/// choose (viewer/file_format.h).
int RunViewer(Console& console, const std::vector<std::string>& args,
              std::vector<std::string>* unshown = nullptr, const FormatOptions& formats = {});

/// One file to draw without a terminal.
struct NamedFile {
  std::string path;  // as it is opened; "" for standard input
  std::string name;  // its bare name
  /// An entry of an archive (`path` names it for messages), else null.
  std::shared_ptr<const archives::EntryRef> entry = nullptr;
  std::string container = "";  // the archive's own file, for an entry
  /// A path into an archive whose entries are walked as they are drawn
  /// (ForEachEntryToDraw), so that millions are never listed at once.
  bool walk_entries = false;
  FileName file() const { return FileName(path, entry); }
};
/// The files the arguments name, in the order the viewer walks them: "-"
/// standard input, a name the entry of that name, a mask each listable
/// match (those that are not are passed over, as the viewer shows them
/// blank). For each argument that names none, its line in `unshown`.
/// With `lazy_archives`, a path into an archive stands as one NamedFile
/// with walk_entries set (its container named, for the check of outputs),
/// for ForEachEntryToDraw to walk.
std::vector<NamedFile> FilesToDraw(const std::vector<std::string>& args,
                                   std::vector<std::string>& unshown, bool lazy_archives = false);
/// The listable entries a walk_entries file names, each given to `each` as
/// it is found; false from `each` ends the walk. When it names none, its
/// line is kept as an entry's (TakeEntryLines()).
void ForEachEntryToDraw(const NamedFile& walk, const std::function<bool(const NamedFile&)>& each);

}  // namespace mview

#endif  // MVIEW_VIEWER_DRIVER_H_

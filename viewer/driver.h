// The program driver: the file name or mask, the existence test and the
// walk over the matching files.
#ifndef MVIEW_VIEWER_DRIVER_H_
#define MVIEW_VIEWER_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/search.h"

namespace mview {


/// Whether `name` matches a listable entry. Searches on past entries that
/// are not listable; `found`, when given, receives the first listable one.
bool FileExists(std::string_view name, SearchRecord* found = nullptr);

/// The whole program after the console has started: returns the exit
/// status of a normal end. Failures leave as FailureStop, breaks as
/// BreakStop.
int RunViewer(Console& console, const std::vector<std::string>& args);

}  // namespace mview

#endif  // MVIEW_VIEWER_DRIVER_H_

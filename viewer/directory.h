// The directory listing shown above the name prompt.
#ifndef MVIEW_VIEWER_DIRECTORY_H_
#define MVIEW_VIEWER_DIRECTORY_H_

#include <string_view>

#include "console/console.h"

namespace mview {

/// Writes "Directory of " and `mask` ("*.*" when empty), then the listable
/// entries matching it, each right-aligned in 20 columns, with "--MORE--"
/// and a key after every 80.
void ShowDirectory(Console& console, std::string_view mask);

}  // namespace mview

#endif  // MVIEW_VIEWER_DIRECTORY_H_

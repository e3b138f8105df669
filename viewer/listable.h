// Which directory entries the viewer lists, opens and counts as found: one
// rule, shared by the viewer, the settings and the renderer.
#ifndef MVIEW_VIEWER_LISTABLE_H_
#define MVIEW_VIEWER_LISTABLE_H_

#include <cstdint>

#include "files/search.h"

namespace mview {

/// An entry is listed, opened or counted as found unless its attribute byte
/// is exactly 1, 2, 4, 8 or 16.
inline bool IsListableEntry(uint8_t attribute) {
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

}  // namespace mview

#endif  // MVIEW_VIEWER_LISTABLE_H_

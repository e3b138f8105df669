// Where a name given for writing leads, found one component at a time as
// the kernel would find it, but with every link followed by hand, so that
// each is checked where it lies: a link in a sticky, world-writable
// directory that neither the user nor the directory's owner owns is not
// followed, whether it is the name's last component or one of its
// directories (the kernel's protected_symlinks rule, which the kernel may
// not be set to apply, and applies to the last component only).
//
// The path found has no link in it (but for a race with another process),
// so the writer opens it again with OpenWithoutLinks(): a link put in the
// way meanwhile makes that open fail rather than be followed.
#ifndef MVIEW_FILES_PATH_WALK_H_
#define MVIEW_FILES_PATH_WALK_H_

#include <sys/stat.h>

#include <optional>
#include <string>

namespace mview {

struct WalkedPath {
  std::string path;  ///< the file, relative where the name was; no link in it
  bool exists = false;
  struct stat status {};          ///< when it exists
  std::optional<int> descriptor;  ///< the name stands for this open descriptor
};

/// Walks `named`. Nothing, with one line in `why` (no line end), when a
/// link may not be followed, leads nowhere (as the last component), or a
/// component cannot be looked at.
std::optional<WalkedPath> WalkPath(const std::string& named, std::string& why);

/// The descriptor a name stands for: /dev/stdin, /dev/stdout, /dev/stderr,
/// /dev/fd/N and /proc/self/fd/N.
std::optional<int> DescriptorNamed(const std::string& path);

/// open(2) of `path` without following a link in any of its components
/// (openat2 with RESOLVE_NO_SYMLINKS; a plain open where the kernel has no
/// openat2). -1 with errno set, ELOOP where a link was in the way.
int OpenWithoutLinks(const std::string& path, int flags, mode_t mode = 0);

}  // namespace mview

#endif  // MVIEW_FILES_PATH_WALK_H_

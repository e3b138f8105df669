// The settings file as mview-settings reads and replaces it: the one place
// where mview writes a file. Only a regular file is read or replaced, every
// byte of it is kept, a link is written through, and the old file stays
// whole until the new one is complete.
#ifndef MVIEW_TOOLS_SETTINGS_FILE_H_
#define MVIEW_TOOLS_SETTINGS_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace mview {

/// The largest settings file kept whole; a larger one is refused.
inline constexpr size_t kMaxSettingsFileSize = size_t{64} << 20;

/// A settings file about to be changed.
struct EditedFile {
  std::string named;   ///< as the user named it
  std::string target;  ///< the file that is replaced: links resolved
  bool exists = false;
  struct stat status {};  ///< the target's, when it exists
  std::string bytes;      ///< all of it, when it exists
};

/// Reads the regular file `path` whole (at most kMaxSettingsFileSize
/// bytes), without blocking on a FIFO or a device. Nothing, with a message
/// in `err`, when it cannot; `missing` says whether it does not exist.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& err,
                                            bool* missing);

/// Reads `path` for replacing it: a missing file may be created; an
/// existing one must be a regular file with a write bit for its owner and
/// one link, in a directory that can be written. Nothing, with a message in
/// `err`, when it may not be changed.
std::optional<EditedFile> StartEditing(const std::string& path, std::string& err);

/// Replaces the file with `bytes`: a temporary file beside the target, given
/// the old file's mode and, where the process may, its owner and group,
/// then renamed over it. SIGINT, SIGTERM or SIGHUP meanwhile remove the
/// temporary file before they end the program. False, with a message in
/// `err`, when it could not; the old file is then as it was.
bool Replace(const EditedFile& file, const std::string& bytes, std::string& err);

/// For tests: the write(2) the temporary file is written with.
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void SetWriteFunctionForTests(WriteFunction write_function);

}  // namespace mview

#endif  // MVIEW_TOOLS_SETTINGS_FILE_H_

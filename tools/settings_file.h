// The settings file as mview-settings reads and replaces it. Only a regular
// file is read or replaced, every byte of it is kept, a link is written
// through, and the old file stays whole until the new one is complete;
// files/replace_file.h holds the rules of the replacing. The file is locked
// from the read to the rename, so that two edits at once both land.
#ifndef MVIEW_TOOLS_SETTINGS_FILE_H_
#define MVIEW_TOOLS_SETTINGS_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

#include "files/replace_file.h"

namespace mview {

/// The largest settings file kept whole; a larger one is refused.
inline constexpr size_t kMaxSettingsFileSize = size_t{64} << 20;

/// An flock(2) held on a descriptor until it is closed.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

/// A settings file about to be changed, locked: the file itself when it
/// exists, else its directory.
struct EditedFile {
  Destination destination;  ///< links followed: the file that is replaced or made
  bool exists = false;
  std::string bytes;  ///< all of it, when it exists
  FileLock lock;
};

/// Reads the regular file `path` whole (at most kMaxSettingsFileSize
/// bytes), without blocking on a FIFO or a device. Nothing, with a message
/// in `err`, when it cannot; `missing` says whether it does not exist.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& err,
                                            bool* missing);

/// Locks and reads `path` for replacing it: a missing file may be made; an
/// existing one must be a regular file the rules of files/replace_file.h
/// allow to be replaced. When the path names another file once the lock is
/// held (another edit replaced it meanwhile), it starts again. Nothing,
/// with a message in `err`, when it may not be changed.
std::optional<EditedFile> StartEditing(const std::string& path, std::string& err);

/// Replaces the file with `bytes` through a temporary file, keeping the old
/// file's mode, owner, group, ACL and extended attributes. False, with a
/// message in `err`, when it could not; the old file is then as it was.
bool Replace(const EditedFile& file, const std::string& bytes, std::string& err);

}  // namespace mview

#endif  // MVIEW_TOOLS_SETTINGS_FILE_H_

// Temporary files that an ending signal removes.
//
// Every signal whose default action ends the process (real-time signals
// included) first removes any temporary file being written, then ends the
// process as it would have; a signal the process ignores stays ignored,
// and one it handles itself is left to its handler (which may call
// RemoveTemporaryFiles). A temporary's name is eight characters ("~MV" and
// five of [A-Z0-9]), so it fits wherever the final name fits, an 8.3 file
// system included.
#ifndef MVIEW_FILES_TEMPORARY_FILE_H_
#define MVIEW_FILES_TEMPORARY_FILE_H_

#include <sys/types.h>

#include <string>

namespace mview {

struct TemporarySlot;

/// A temporary file in a directory, removed unless it was renamed into
/// place; an ending signal removes it too. The directory's descriptor
/// stays the caller's, open while the temporary lives.
class TemporaryFile {
 public:
  explicit TemporaryFile(int dir_fd);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  /// Makes the file with `mode` (before the umask); -1 with errno set when
  /// it cannot. With `unnamed`, where the file system and /proc allow it,
  /// the file has no name in the directory until it is given one
  /// (O_TMPFILE): nothing to remove, and the directory is changed once, when
  /// the name is given, not twice (made, then renamed), which is what
  /// writers of many new files in one directory queue on.
  int Create(mode_t mode, bool unnamed = false);
  /// Whether Create() made it unnamed: then RenameTo() must come before
  /// its descriptor is closed, which would end it.
  bool unnamed() const { return unnamed_fd_ >= 0; }

  /// Renames the file to `name` in its directory; with `no_replace`, only
  /// where no entry of that name has appeared meanwhile (an unnamed file
  /// is always given a new name: linked under it). Errno set when it fails.
  bool RenameTo(const std::string& name, bool no_replace);

 private:
  int dir_fd_;
  TemporarySlot* slot_ = nullptr;
  int unnamed_fd_ = -1;  // the descriptor of an unnamed file
};

/// Installs the handlers that remove temporaries on the ending signals
/// still at their default action; once per process.
void InstallRemovingHandlers();

/// Removes every temporary file being written, waiting for any being made
/// in another thread, and lets no new one be made: the process is ending.
/// Safe in a signal handler: for a program that handles an ending signal
/// itself.
void RemoveTemporaryFiles();

}  // namespace mview

#endif  // MVIEW_FILES_TEMPORARY_FILE_H_

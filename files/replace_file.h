// Writing a file in place of another, with one rule for every writer
// (names in its messages quoted as files/quoted_name.h says):
//
// - Only a regular file is ever replaced: the new bytes go to a temporary
//   file beside it, are fsynced, and the temporary is renamed over it; the
//   directory is fsynced after the rename (in a batch, its file system is
//   synced at the batch's end). A new file of a batch is made the same way
//   but not fsynced on its own: the batch syncs each file system it wrote
//   to once, at its end, before it reports success.
//   The temporary's name is eight characters ("~MV" and five of [A-Z0-9]),
//   so it fits wherever the final name fits, an 8.3 file system included.
// - The old file's mode, owner, group, ACL and extended attributes are kept,
//   or the write is refused and the old file left as it was. A file with
//   more than one hard link, or without its owner's write bit, is refused.
//   The ACL travels as the extended attribute system.posix_acl_access,
//   copied with the others; no ACL library is needed.
// - Links are followed to the file they lead to, which is the one written.
//   A dangling link is refused, and so is a link in a sticky, world-writable
//   directory that neither the user nor the directory's owner owns (the
//   kernel's rule for following such links).
// - A FIFO or a character device is opened without creating anything and
//   written into, never replaced; a terminal is refused. /dev/stdout,
//   /dev/stderr, /dev/fd/N and /proc/self/fd/N write to that descriptor.
//   Block devices (behind a descriptor too), sockets and directories are
//   refused.
// - Every signal whose default action ends the process first removes any
//   temporary file being written (files/temporary_file.h).
#ifndef MVIEW_FILES_REPLACE_FILE_H_
#define MVIEW_FILES_REPLACE_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/temporary_file.h"

namespace mview {

/// What a name given for writing leads to, as found before anything is
/// written.
struct Destination {
  enum class Kind {
    kNewFile,       ///< nothing of that name: made through a temporary
    kRegularFile,   ///< a regular file: replaced through a temporary
    kFifoOrDevice,  ///< a FIFO or a character device: opened and written into
    kDescriptor,    ///< an open descriptor of this process: written into
  };
  Kind kind = Kind::kNewFile;
  std::string named;      ///< as the user gave it, for messages
  std::string path;       ///< links followed: the file made, replaced or opened
  struct stat status {};  ///< what `path` was when found (not for kNewFile)
  int descriptor = -1;    ///< kDescriptor: the descriptor
  /// `named` is words ("standard output"), said as they are; else a name,
  /// quoted (NamedInMessages()).
  bool named_in_words = false;
};

/// How messages name `d`: its words, or its name quoted.
std::string NamedInMessages(const Destination& d);

/// Finds what `named` leads to and whether it may be written, following
/// links. Nothing, with one line saying why in `why` (no line end), when
/// it may not be: a dangling link, a link not to be followed, a directory,
/// a block device, a socket, a descriptor that is not open, a regular file
/// with more than one hard link or no owner write bit, or a directory in
/// which a file cannot be made.
std::optional<Destination> FindDestination(const std::string& named, std::string& why);

/// The descriptor `fd` as a destination, called `name` in messages (words,
/// not quoted).
Destination DescriptorDestination(int fd, const std::string& name);

/// The directories written in, synced after a batch: syncfs(2) once for
/// each file system they are on, which puts every new file, its name and
/// its directory on the disk. Safe to use from several threads.
class DirectorySyncs {
 public:
  void Add(const std::string& directory);
  /// Syncs the file system of each directory added since the last call.
  /// False, with one line per directory that failed in `why`, when any did.
  bool SyncAll(std::string& why);

 private:
  std::mutex mutex_;
  std::vector<std::string> directories_;
};

enum class WriteResult {
  kWritten,
  kFailed,      ///< nothing replaced; `why` says what failed
  kReaderGone,  ///< a pipe or FIFO whose reader closed it (EPIPE)
};

/// A destination written a piece at a time, then finished: for an output
/// made as it is drawn. Dropped unfinished, a file's temporary goes and the
/// old file is as it was.
class DestinationWriter {
 public:
  DestinationWriter() = default;
  ~DestinationWriter();
  DestinationWriter(const DestinationWriter&) = delete;
  DestinationWriter& operator=(const DestinationWriter&) = delete;

  /// Opens `destination` (which must outlive the writer): the temporary
  /// beside a file, the FIFO or device, or the descriptor.
  WriteResult Open(const Destination& destination, std::string& why);
  /// Where the bytes go, once open: Write() or write(2) them.
  int fd() const { return fd_; }
  WriteResult Write(std::string_view bytes, std::string& why);
  /// A file's temporary renamed into place, as WriteDestination() says.
  WriteResult Finish(std::string& why, DirectorySyncs* later = nullptr);

 private:
  WriteResult OpenTemporary(std::string& why);
  WriteResult OpenFifoOrDevice(std::string& why);
  WriteResult NameUnnamed(int fd, int failed, const std::string& base, std::string& why,
                          DirectorySyncs* later);

  const Destination* d_ = nullptr;
  int dir_fd_ = -1;
  std::unique_ptr<TemporaryFile> temporary_;
  int fd_ = -1;
  bool owns_fd_ = false;
};

/// Writes `bytes` to the destination as the rules at the top say. A
/// replaced or made file and its directory are fsynced at once; with
/// `later`, a new file is not: its directory is added to `later`, which
/// syncs its file system once the batch is written (a replaced file's data
/// is still fsynced before the rename). On kFailed or kReaderGone `why` holds one line
/// (no line end) and a replaced file is as it was.
WriteResult WriteDestination(const Destination& destination, std::string_view bytes,
                             std::string& why, DirectorySyncs* later = nullptr);

/// The directory part of `path`: "." when it has none.
std::string DirectoryOf(const std::string& path);

/// For tests: the write(2) that temporary files and streams are written
/// with; nullptr for write(2) itself.
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void SetWriteFunctionForTests(WriteFunction write_function);

}  // namespace mview

#endif  // MVIEW_FILES_REPLACE_FILE_H_

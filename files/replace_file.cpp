#include "files/replace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/path_walk.h"
#include "files/quoted_name.h"
#include "files/standard_descriptors.h"
#include "files/temporary_file.h"

namespace mview {
namespace {

WriteFunction g_write = ::write;

std::string Why(int err) { return std::strerror(err); }

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- Writing ----

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = g_write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      if (n == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

// Names of the extended attributes, from listxattr(2) or flistxattr(2).
// A file system without them has none.
template <typename List>
std::optional<std::vector<std::string>> AttributeNames(List list, int& err) {
  for (;;) {
    ssize_t size = list(nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP || errno == ENOSYS) return std::vector<std::string>{};
      err = errno;
      return std::nullopt;
    }
    std::string buffer(static_cast<size_t>(size), '\0');
    ssize_t got = size == 0 ? 0 : list(buffer.data(), buffer.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) {
      err = errno;
      return std::nullopt;
    }
    std::vector<std::string> names;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      size_t end = buffer.find('\0', at);
      if (end == std::string::npos) end = static_cast<size_t>(got);
      if (end > at) names.push_back(buffer.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
}

std::optional<std::string> AttributeValue(const std::string& path, const std::string& name,
                                          int& err) {
  for (;;) {
    ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) {
      err = errno;
      return std::nullopt;
    }
    std::string value(static_cast<size_t>(size), '\0');
    ssize_t got = size == 0 ? 0 : getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) {
      err = errno;
      return std::nullopt;
    }
    value.resize(static_cast<size_t>(got));
    return value;
  }
}

// Gives the new file `fd` the owner, group, extended attributes (the ACL
// among them) and mode of the old one, and checks that it has them.
bool KeepAttributes(int fd, const Destination& old, std::string& why) {
  const struct stat& was = old.status;
  auto refuse = [&](const std::string& what, int err) {
    why = "cannot keep " + what + " of " + Quoted(old.named) + " (" + Why(err) +
          "); it is left alone";
    return false;
  };
  struct stat now;
  if (fstat(fd, &now) != 0) return refuse("the owner", errno);
  if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) &&
      fchown(fd, was.st_uid, was.st_gid) != 0) {
    return refuse("the owner and group", errno);
  }
  int err = 0;
  auto old_names = AttributeNames(
      [&](char* list, size_t size) { return listxattr(old.path.c_str(), list, size); }, err);
  if (!old_names) return refuse("the extended attributes", err);
  auto new_names =
      AttributeNames([&](char* list, size_t size) { return flistxattr(fd, list, size); }, err);
  if (!new_names) return refuse("the extended attributes", err);
  // What the new file got from its directory (a default ACL) but the old
  // one did not have goes.
  for (const std::string& name : *new_names) {
    if (std::find(old_names->begin(), old_names->end(), name) != old_names->end()) continue;
    if (fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) {
      return refuse("the extended attributes", errno);
    }
  }
  for (const std::string& name : *old_names) {
    std::optional<std::string> value = AttributeValue(old.path, name, err);
    if (!value) {
      if (err == ENODATA) continue;  // removed meanwhile
      return refuse("the extended attribute " + Quoted(name), err);
    }
    if (fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0) {
      return refuse("the extended attribute " + Quoted(name), errno);
    }
  }
  // Last, as setting an ACL sets the permission bits and a change of owner
  // clears the set-user-ID and set-group-ID bits.
  if (fchmod(fd, was.st_mode & 07777) != 0) return refuse("the mode", errno);
  if (fstat(fd, &now) != 0) return refuse("the mode", errno);
  if (now.st_uid != was.st_uid || now.st_gid != was.st_gid) {
    return refuse("the owner and group", EPERM);
  }
  if ((now.st_mode & 07777) != (was.st_mode & 07777)) return refuse("the mode", EPERM);
  return true;
}

WriteResult Failed(std::string& why, std::string line) {
  why = std::move(line);
  return WriteResult::kFailed;
}

// A link put in the way after the destination was found is not followed.
WriteResult Changed(std::string& why, const Destination& d) {
  return Failed(why, NamedInMessages(d) + " changed while it was being written; it is left alone");
}

}  // namespace

DestinationWriter::~DestinationWriter() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
  temporary_.reset();  // removed, unless renamed, while its directory is open
  if (dir_fd_ >= 0) close(dir_fd_);
}

WriteResult DestinationWriter::Open(const Destination& d, std::string& why) {
  d_ = &d;
  switch (d.kind) {
    case Destination::Kind::kNewFile:
    case Destination::Kind::kRegularFile:
      return OpenTemporary(why);
    case Destination::Kind::kFifoOrDevice:
      return OpenFifoOrDevice(why);
    case Destination::Kind::kDescriptor:
      fd_ = d.descriptor;
      return WriteResult::kWritten;
  }
  return Failed(why, "cannot write " + NamedInMessages(d));
}

WriteResult DestinationWriter::OpenTemporary(std::string& why) {
  const Destination& d = *d_;
  const std::string directory = DirectoryOf(d.path);
  dir_fd_ = OpenWithoutLinks(directory, O_RDONLY | O_DIRECTORY);
  if (dir_fd_ < 0) {
    if (errno == ELOOP) return Changed(why, d);
    return Failed(why, "cannot write in the directory " + Quoted(directory) + " that holds " +
                           NamedInMessages(d) + ": " + Why(errno));
  }
  InstallRemovingHandlers();
  temporary_ = std::make_unique<TemporaryFile>(dir_fd_);
  // A replaced file's data is not shown to others before it has the old
  // file's mode; a new file gets the umask or the directory's default ACL.
  // A new file is made unnamed where it can be, and named when written.
  const bool replacing = d.kind == Destination::Kind::kRegularFile;
  fd_ = temporary_->Create(replacing ? 0600 : 0666, !replacing);
  if (fd_ < 0) return Failed(why, "cannot write beside " + NamedInMessages(d) + ": " + Why(errno));
  owns_fd_ = true;
  return WriteResult::kWritten;
}

WriteResult DestinationWriter::OpenFifoOrDevice(std::string& why) {
  const Destination& d = *d_;
  // Without O_CREAT nothing is made in its place; without blocking, a FIFO
  // with no reader or a device waiting for a line cannot hang the open.
  fd_ = OpenWithoutLinks(d.path, O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    if (errno == ELOOP) return Changed(why, d);
    if (errno == ENXIO && S_ISFIFO(d.status.st_mode)) {
      return Failed(why,
                    NamedInMessages(d) + " is a FIFO that no process reads; start its reader first");
    }
    return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(errno));
  }
  owns_fd_ = true;
  struct stat now;
  if (fstat(fd_, &now) != 0)
    return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(errno));
  if (!SameFile(now, d.status) || (now.st_mode & S_IFMT) != (d.status.st_mode & S_IFMT)) {
    return Changed(why, d);
  }
  if (isatty(fd_)) return Failed(why, NamedInMessages(d) + " is a terminal, not a file to write into");
  // Written as a blocking descriptor: the wait for a slow reader is the
  // write's, not a failure.
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return WriteResult::kWritten;
}

WriteResult DestinationWriter::Write(std::string_view bytes, std::string& why) {
  if (WriteAll(fd_, bytes)) return WriteResult::kWritten;
  const int err = errno;
  why = "cannot write " + NamedInMessages(*d_) + ": " + Why(err);
  return err == EPIPE ? WriteResult::kReaderGone : WriteResult::kFailed;
}

WriteResult DestinationWriter::Finish(std::string& why, DirectorySyncs* later) {
  const Destination& d = *d_;
  if (temporary_ == nullptr) {
    if (!owns_fd_) return WriteResult::kWritten;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(errno));
    return WriteResult::kWritten;
  }
  const bool replacing = d.kind == Destination::Kind::kRegularFile;
  if (replacing && !KeepAttributes(fd_, d, why)) return WriteResult::kFailed;
  // A replaced file's new data is on the disk before its name is: a crash
  // leaves the old file or the new one, whole. A new file of a batch is
  // synced with the rest of its file system once the batch is written
  // (DirectorySyncs).
  const int fd = fd_;
  fd_ = -1;
  int failed = (replacing || later == nullptr) && fsync(fd) != 0 ? errno : 0;
  const std::string base = BaseOf(d.path);
  if (temporary_->unnamed()) return NameUnnamed(fd, failed, base, why, later);
  if (close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(failed));
  if (replacing) {
    // Only the file that was found is replaced: not a device or a FIFO
    // put in its place meanwhile.
    struct stat now;
    if (fstatat(dir_fd_, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
        !SameFile(now, d.status)) {
      return Changed(why, d);
    }
  }
  if (!temporary_->RenameTo(base, !replacing)) {
    if (errno == EEXIST) {
      return Failed(why,
                    NamedInMessages(d) + " appeared while it was being written; it is left alone");
    }
    return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(errno));
  }
  const std::string directory = DirectoryOf(d.path);
  if (later != nullptr) {
    later->Add(directory);
  } else if (fsync(dir_fd_) != 0 && errno != EINVAL) {
    return Failed(why, "wrote " + NamedInMessages(d) + " but cannot sync its directory " +
                           Quoted(directory) + ": " + Why(errno));
  }
  return WriteResult::kWritten;
}

// A new file made unnamed gets its name while its descriptor `fd` is
// still open (closing it first would end it), then the descriptor is
// closed; a close that fails takes the name away again.
WriteResult DestinationWriter::NameUnnamed(int fd, int failed, const std::string& base,
                                           std::string& why, DirectorySyncs* later) {
  const Destination& d = *d_;
  if (failed == 0 && !temporary_->RenameTo(base, true)) failed = errno;
  if (failed != 0) {
    close(fd);
    if (failed == EEXIST) {
      return Failed(why,
                    NamedInMessages(d) + " appeared while it was being written; it is left alone");
    }
    return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(failed));
  }
  if (close(fd) != 0) {
    const int err = errno;
    unlinkat(dir_fd_, base.c_str(), 0);
    return Failed(why, "cannot write " + NamedInMessages(d) + ": " + Why(err));
  }
  const std::string directory = DirectoryOf(d.path);
  if (later != nullptr) {
    later->Add(directory);
  } else if (fsync(dir_fd_) != 0 && errno != EINVAL) {
    return Failed(why, "wrote " + NamedInMessages(d) + " but cannot sync its directory " +
                           Quoted(directory) + ": " + Why(errno));
  }
  return WriteResult::kWritten;
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file that can be written";
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SetWriteFunctionForTests(WriteFunction write_function) {
  g_write = write_function != nullptr ? write_function : ::write;
}

std::string NamedInMessages(const Destination& d) {
  return d.named_in_words ? d.named : Quoted(d.named);
}

Destination DescriptorDestination(int fd, const std::string& name) {
  Destination d;
  d.kind = Destination::Kind::kDescriptor;
  d.named = name;
  d.named_in_words = true;
  d.path = name;
  d.descriptor = fd;
  fstat(fd, &d.status);
  return d;
}

std::optional<Destination> FindDestination(const std::string& named, std::string& why) {
  Destination d;
  d.named = named;
  d.path = named;
  if (named.empty()) {
    why = "an empty name cannot be written";
    return std::nullopt;
  }
  std::optional<WalkedPath> walked = WalkPath(named, why);
  if (!walked) return std::nullopt;
  if (std::optional<int> fd = walked->descriptor) {
    d = DescriptorDestination(*fd, named);
    d.named_in_words = false;  // a name the user gave
    if (!DescriptorIsOpen(*fd)) {
      why = Quoted(named) + " names descriptor " + std::to_string(*fd) + ", which is not open";
      return std::nullopt;
    }
    if (S_ISBLK(d.status.st_mode)) {
      why = Quoted(named) + " names descriptor " + std::to_string(*fd) +
            ", which is a block device; only files, FIFOs and character devices are written";
      return std::nullopt;
    }
    return d;
  }
  d.path = walked->path;
  d.status = walked->status;
  const bool exists = walked->exists;
  if (!exists) {
    d.kind = Destination::Kind::kNewFile;
  } else if (S_ISREG(d.status.st_mode)) {
    d.kind = Destination::Kind::kRegularFile;
    // Refused even where the process could write it (as root): the mode
    // says it is not to be changed.
    if ((d.status.st_mode & S_IWUSR) == 0) {
      why =
          Quoted(named) + " is read-only (its owner has no write bit); 'chmod u+w' it to change it";
      return std::nullopt;
    }
    if (d.status.st_nlink > 1) {
      why = Quoted(named) + " has " + std::to_string(d.status.st_nlink) +
            " hard links, which replacing it would split; it is left alone";
      return std::nullopt;
    }
  } else if (S_ISFIFO(d.status.st_mode) || S_ISCHR(d.status.st_mode)) {
    d.kind = Destination::Kind::kFifoOrDevice;
    return d;
  } else {
    why = Quoted(named) + " is " + KindOf(d.status.st_mode) +
          "; only files, FIFOs and character devices are written";
    return std::nullopt;
  }
  const std::string directory = DirectoryOf(d.path);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    why = "cannot write in the directory " + Quoted(directory) + " that holds " + Quoted(named) +
          ": " + Why(errno);
    return std::nullopt;
  }
  return d;
}

void DirectorySyncs::Add(const std::string& directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(directories_.begin(), directories_.end(), directory) == directories_.end()) {
    directories_.push_back(directory);
  }
}

bool DirectorySyncs::SyncAll(std::string& why) {
  std::vector<std::string> directories;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    directories.swap(directories_);
  }
  bool ok = true;
  std::vector<dev_t> synced;
  for (const std::string& directory : directories) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 &&
        std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) {
      close(fd);
      continue;  // its file system is synced already
    }
    // The whole file system at once: the new files' data, their names and
    // the directories that hold them, in one wait.
    if (fd < 0 || fstat(fd, &st) != 0 || syncfs(fd) != 0) {
      if (!why.empty()) why += "\n";
      why += "cannot sync the directory " + Quoted(directory) + ": " + Why(errno);
      ok = false;
    } else {
      synced.push_back(st.st_dev);
    }
    if (fd >= 0) close(fd);
  }
  return ok;
}

WriteResult WriteDestination(const Destination& destination, std::string_view bytes,
                             std::string& why, DirectorySyncs* later) {
  DestinationWriter writer;
  WriteResult result = writer.Open(destination, why);
  if (result == WriteResult::kWritten) result = writer.Write(bytes, why);
  if (result == WriteResult::kWritten) result = writer.Finish(why, later);
  return result;
}

}  // namespace mview

#include "tools/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "files/path_walk.h"
#include "viewer/messages.h"

namespace mview {
namespace {

constexpr char kPrefix[] = "mview-settings: ";

std::string Why(int err) { return std::strerror(err); }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Reads the whole of the regular file open on `fd`.
std::optional<std::string> ReadOpen(int fd, const std::string& named, std::string& err) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err += kPrefix + Quoted(named) + " is " + KindOf(st.st_mode) +
           ", not a settings file; it is left alone\n";
    return std::nullopt;
  }
  auto too_large = [&] {
    err += kPrefix + Quoted(named) +
           " is larger than a settings file may be (64 MiB); it is left alone\n";
    return std::nullopt;
  };
  if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsFileSize) return too_large();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > kMaxSettingsFileSize) return too_large();  // it grew
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      err += kPrefix + std::string("cannot read ") + Quoted(named) + ": " + Why(errno) + "\n";
      return std::nullopt;
    }
  }
}

// Opens without blocking: a FIFO or a device in the file's place cannot
// hang the open.
int OpenForReading(const std::string& path, int extra_flags = 0) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags);
}

// Takes the lock, waiting for another edit to finish; gives up after ten
// seconds rather than hang behind a lock that is never let go.
bool Lock(int fd) {
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 2) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  errno = EWOULDBLOCK;
  return false;
}

bool SameDestination(const Destination& a, const Destination& b) {
  return a.kind == b.kind && a.path == b.path &&
         (a.kind == Destination::Kind::kNewFile ||
          (a.status.st_dev == b.status.st_dev && a.status.st_ino == b.status.st_ino));
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& err,
                                            bool* missing) {
  *missing = false;
  int fd = OpenForReading(path);
  if (fd < 0) {
    *missing = errno == ENOENT;
    err += kPrefix + std::string("cannot open ") + Quoted(path) + ": " + Why(errno) + "\n";
    return std::nullopt;
  }
  std::optional<std::string> bytes = ReadOpen(fd, path, err);
  close(fd);
  return bytes;
}

std::optional<EditedFile> StartEditing(const std::string& path, std::string& err) {
  for (int attempt = 0;; ++attempt) {
    std::string why;
    std::optional<Destination> found = FindDestination(path, why);
    if (!found) {
      err += kPrefix + why + "\n";
      return std::nullopt;
    }
    if (found->kind == Destination::Kind::kFifoOrDevice) {
      err += kPrefix + Quoted(path) + " is " + KindOf(found->status.st_mode) +
             ", not a settings file; it is left alone\n";
      return std::nullopt;
    }
    if (found->kind == Destination::Kind::kDescriptor) {
      err += kPrefix + Quoted(path) + " names an open descriptor, not a settings file\n";
      return std::nullopt;
    }
    const bool exists = found->kind == Destination::Kind::kRegularFile;
    // A new file is locked through its directory, so that two edits that
    // both find it missing do not both make it.
    const std::string locked = exists ? found->path : DirectoryOf(found->path);
    // The path found holds no link: one put in the way since is not followed.
    int fd =
        OpenWithoutLinks(locked, O_RDONLY | O_NONBLOCK | O_NOCTTY | (exists ? 0 : O_DIRECTORY));
    if (fd < 0) {
      if (errno == ENOENT && attempt < 100) continue;  // replaced meanwhile
      err += kPrefix + std::string("cannot open ") + Quoted(path) + ": " + Why(errno) + "\n";
      return std::nullopt;
    }
    FileLock lock(fd);
    if (!Lock(fd)) {
      err += kPrefix + std::string("cannot lock ") + Quoted(path) + ": " + Why(errno) + "\n";
      return std::nullopt;
    }
    // Another edit may have renamed its file over this one while this one
    // waited: then the lock is on a file no name leads to any more.
    std::optional<Destination> now = FindDestination(path, why);
    struct stat held;
    if (now && exists && fstat(fd, &held) == 0 &&
        (held.st_dev != now->status.st_dev || held.st_ino != now->status.st_ino)) {
      now.reset();
    }
    if (!now || !SameDestination(*found, *now)) {
      if (attempt < 100) continue;
      err += kPrefix + Quoted(path) + " keeps changing while it is read; it is left alone\n";
      return std::nullopt;
    }
    EditedFile file;
    file.destination = std::move(*now);
    file.exists = exists;
    if (exists) {
      std::optional<std::string> bytes = ReadOpen(fd, path, err);
      if (!bytes) return std::nullopt;
      file.bytes = std::move(*bytes);
    }
    file.lock = std::move(lock);
    return file;
  }
}

bool Replace(const EditedFile& file, const std::string& bytes, std::string& err) {
  std::string why;
  if (WriteDestination(file.destination, bytes, why) == WriteResult::kWritten) return true;
  err += kPrefix + why + "\n";
  return false;
}

}  // namespace mview

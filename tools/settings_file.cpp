#include "tools/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "viewer/messages.h"

namespace mview {
namespace {

WriteFunction g_write = ::write;

std::string Why(int err) { return std::strerror(err); }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens without blocking (a FIFO or a device in the file's place cannot
// hang the open) and reads the whole of a regular file.
std::optional<std::string> ReadRegular(const std::string& path, const std::string& named,
                                       std::string& err, bool* missing, struct stat* status) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    err += "mview-settings: cannot open " + Quoted(named) + ": " + Why(errno) + "\n";
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err += "mview-settings: " + Quoted(named) + " is " + KindOf(st.st_mode) +
           ", not a settings file; it is left alone\n";
    close(fd);
    return std::nullopt;
  }
  auto too_large = [&] {
    err += "mview-settings: " + Quoted(named) +
           " is larger than a settings file may be (64 MiB); it is left alone\n";
    close(fd);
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
      break;
    } else if (errno != EINTR) {
      err += "mview-settings: cannot read " + Quoted(named) + ": " + Why(errno) + "\n";
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  if (status != nullptr) *status = st;
  return bytes;
}

// The temporary file being written, for the signal handlers to remove.
char g_temporary[PATH_MAX + 16];
volatile sig_atomic_t g_have_temporary = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryAndEnd(int sig) {
  if (g_have_temporary) unlink(g_temporary);
  signal(sig, SIG_DFL);
  raise(sig);
}

// While it lives, the ending signals remove the temporary file first.
class TemporaryGuard {
 public:
  explicit TemporaryGuard(const std::string& path) {
    std::memcpy(g_temporary, path.c_str(), path.size() + 1);
    g_have_temporary = 1;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = RemoveTemporaryAndEnd;
      sigemptyset(&action.sa_mask);
      for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
      sigaction(kEndingSignals[i], &action, &saved_[i]);
    }
  }
  ~TemporaryGuard() {
    g_have_temporary = 0;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &saved_[i], nullptr);
    }
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

 private:
  struct sigaction saved_[std::size(kEndingSignals)];
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = g_write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      if (n == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

}  // namespace

void SetWriteFunctionForTests(WriteFunction write_function) {
  g_write = write_function != nullptr ? write_function : ::write;
}

std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& err,
                                            bool* missing) {
  return ReadRegular(path, path, err, missing, nullptr);
}

std::optional<EditedFile> StartEditing(const std::string& path, std::string& err) {
  EditedFile file;
  file.named = path;
  file.target = path;
  struct stat link_status;
  if (lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    // Written through: the file the link leads to is the one replaced.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      err += "mview-settings: " + Quoted(path) + " is a link that leads nowhere (" + Why(errno) +
             "); it is left alone\n";
      return std::nullopt;
    }
    file.target = resolved;
  }
  bool missing = false;
  std::string read_err;
  std::optional<std::string> bytes =
      ReadRegular(file.target, path, read_err, &missing, &file.status);
  if (!bytes && !missing) {
    err += read_err;
    return std::nullopt;
  }
  file.exists = bytes.has_value();
  if (file.exists) {
    file.bytes = std::move(*bytes);
    // Refused even where the process could write it (as root): the file's
    // mode says it is not to be changed.
    if ((file.status.st_mode & S_IWUSR) == 0) {
      err += "mview-settings: " + Quoted(path) +
             " is read-only (its owner has no write bit); 'chmod u+w' it to change it\n";
      return std::nullopt;
    }
    if (file.status.st_nlink > 1) {
      err += "mview-settings: " + Quoted(path) + " has " + std::to_string(file.status.st_nlink) +
             " hard links, which replacing it would split; it is left alone\n";
      return std::nullopt;
    }
  }
  const std::string directory = DirectoryOf(file.target);
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    err += "mview-settings: cannot write in the directory " + Quoted(directory) + " that holds " +
           Quoted(path) + ": " + Why(errno) + "\n";
    return std::nullopt;
  }
  return file;
}

bool Replace(const EditedFile& file, const std::string& bytes, std::string& err) {
  std::string temporary = file.target + ".XXXXXX";
  if (temporary.size() >= sizeof g_temporary) {
    err += "mview-settings: " + Quoted(file.named) + ": " + Why(ENAMETOOLONG) + "\n";
    return false;
  }
  // The guard stands before the file does, so that no signal finds it
  // unguarded.
  TemporaryGuard guard(temporary);
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : kEndingSignals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, &old);
  int fd = mkstemp(temporary.data());
  int made = errno;
  if (fd >= 0) std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    err += "mview-settings: cannot write beside " + Quoted(file.named) + ": " + Why(made) + "\n";
    return false;
  }
  mode_t mode;
  if (file.exists) {
    mode = file.status.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = WriteAll(fd, bytes);
  int failed = ok ? 0 : errno;
  if (ok && file.exists) {
    // The owner and group where the process may give them; a user who may
    // not keeps the file as theirs, as any editor does.
    if (fchown(fd, file.status.st_uid, file.status.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), file.status.st_gid) != 0) {
      // Neither is allowed: the new file is the user's, as an editor's is.
    }
  }
  if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
    ok = false;
    failed = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    failed = errno;
  }
  if (ok && rename(temporary.c_str(), file.target.c_str()) != 0) {
    ok = false;
    failed = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    err += "mview-settings: cannot write " + Quoted(file.named) + ": " + Why(failed) + "\n";
  }
  return ok;
}

}  // namespace mview

#include "files/path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "files/quoted_name.h"

namespace mview {
namespace {

std::string Why(int err) { return std::strerror(err); }

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// `at` and one more component: "" is the directory the walk started in.
std::string Join(const std::string& at, const std::string& component) {
  if (at.empty()) return component;
  if (at == "/") return "/" + component;
  return at + "/" + component;
}

// The directory above `at`. `at` holds no link, so dropping its last
// component is going up, as ".." does.
std::string Parent(const std::string& at) {
  if (at.empty()) return "..";
  if (at == "/") return "/";
  const size_t slash = at.rfind('/');
  const std::string last = slash == std::string::npos ? at : at.substr(slash + 1);
  if (last == "..") return at + "/..";
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : at.substr(0, slash);
}

// The components of `path`, last first (to be taken from the back). A
// path that ends in a slash ends in "." there: it must be a directory.
void PushComponents(const std::string& path, std::vector<std::string>& rest) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  if (!path.empty() && path.back() == '/' && path != "/") parts.push_back(".");
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.push_back(*it);
}

// The components left, first to last, as a path.
std::string Remaining(const std::vector<std::string>& rest) {
  std::string path;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) path += "/" + *it;
  return path;
}

constexpr int kMostLinks = 40;

}  // namespace

std::optional<int> DescriptorNamed(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0) continue;
    const std::string digits = path.substr(n);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoi(digits);
  }
  return std::nullopt;
}

int OpenWithoutLinks(const std::string& path, int flags, mode_t mode) {
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  for (;;) {
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno != ENOSYS && errno != EPERM) return -1;
    // No openat2 (or a filter that refuses it): the walk's check stands.
    return open(path.c_str(), flags | O_CLOEXEC, mode);
  }
}

std::optional<WalkedPath> WalkPath(const std::string& named, std::string& why) {
  WalkedPath found;
  if (std::optional<int> fd = DescriptorNamed(named)) {
    found.descriptor = fd;
    return found;
  }
  std::string at = named.front() == '/' ? "/" : "";
  Fd dir(open(at.empty() ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    why = "cannot write " + Quoted(named) + ": " + Why(errno);
    return std::nullopt;
  }
  std::vector<std::string> rest;
  PushComponents(named, rest);
  int links = 0;
  bool last_is_a_link_target = false;  // a dangling link, when it is missing
  auto fail = [&](const std::string& line) {
    why = line;
    return std::nullopt;
  };
  auto cannot = [&](int err) { return fail("cannot write " + Quoted(named) + ": " + Why(err)); };
  while (!rest.empty()) {
    const std::string c = rest.back();
    rest.pop_back();
    const bool last = rest.empty();
    if (c == "." || c == "..") {
      if (c == "..") {
        Fd up(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (up.get() < 0) return cannot(errno);
        dir.Reset(up.Release());
        at = Parent(at);
      }
      if (last) {
        found.path = at.empty() ? "." : at;
        found.exists = fstat(dir.get(), &found.status) == 0;
      }
      continue;
    }
    // The entry itself, a link not followed: what is judged below is what
    // this descriptor holds, whatever another process puts in its place.
    Fd entry(openat(dir.get(), c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (entry.get() < 0 || fstat(entry.get(), &st) != 0) {
      const int err = errno;
      if (err == ENOENT && last_is_a_link_target) {
        return fail(Quoted(named) + " is a link that leads nowhere (" + Why(err) +
                    "); it is left alone");
      }
      if (err == ENOENT && last) {
        found.path = Join(at, c);
        return found;  // a new file
      }
      if (err == ENOENT) {
        const size_t slash = named.rfind('/');
        const std::string directory = slash == 0 ? "/" : named.substr(0, slash);
        return fail("cannot write in the directory " + Quoted(directory) + " that holds " +
                    Quoted(named) + ": " + Why(err));
      }
      return cannot(err);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) return cannot(ELOOP);
      struct stat holder;
      if (fstat(dir.get(), &holder) != 0) return cannot(errno);
      if ((holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0 &&
          st.st_uid != geteuid() && st.st_uid != holder.st_uid) {
        const std::string directory = at.empty() ? "." : at;
        if (last) {
          return fail(Quoted(named) + " is another user's link in the sticky directory " +
                      Quoted(directory) + "; it is not followed");
        }
        return fail(Quoted(named) + " leads through " + Quoted(Join(at, c)) +
                    ", another user's link in the sticky directory " + Quoted(directory) +
                    "; it is not followed");
      }
      std::string target(PATH_MAX + 1, '\0');
      const ssize_t n = readlinkat(entry.get(), "", target.data(), target.size());
      if (n < 0) return fail("cannot follow the link " + Quoted(named) + ": " + Why(errno));
      if (static_cast<size_t>(n) >= target.size() || n == 0) {
        return fail("cannot follow the link " + Quoted(named) + ": " +
                    Why(n == 0 ? ENOENT : ENAMETOOLONG));
      }
      target.resize(static_cast<size_t>(n));
      // What the name now reads as, links so far followed: it may be one
      // that stands for a descriptor.
      const std::string through = (target.front() == '/' ? target : Join(at, target));
      if (std::optional<int> fd = DescriptorNamed(through + Remaining(rest))) {
        found.descriptor = fd;
        return found;
      }
      if (target.front() == '/') {
        dir.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return cannot(errno);
        at = "/";
      }
      PushComponents(target, rest);
      last_is_a_link_target = last;
      continue;
    }
    if (last) {
      found.path = Join(at, c);
      found.exists = true;
      found.status = st;
      return found;
    }
    if (!S_ISDIR(st.st_mode)) return cannot(ENOTDIR);
    // A directory's O_PATH descriptor is the next step's starting point.
    dir.Reset(entry.Release());
    at = Join(at, c);
  }
  if (found.path.empty()) {
    found.path = at.empty() ? "." : at;
    found.exists = fstat(dir.get(), &found.status) == 0;
  }
  return found;
}

}  // namespace mview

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

namespace {

// One walk: where it stands (`at_`, and `dir_` open on it), the components
// still to take (last first), and the links followed so far.
class Walker {
 public:
  explicit Walker(const std::string& named) : named_(named) {}
  std::optional<WalkedPath> Run(std::string& why);

 private:
  enum class Step { kOn, kDone, kFailed };
  Step Take(const std::string& c, bool last);
  Step Missing(const std::string& c, bool last, int err);
  Step Follow(const Fd& link, const struct stat& st, const std::string& c, bool last);
  Step Fail(std::string line) {
    why_ = std::move(line);
    return Step::kFailed;
  }
  Step Cannot(int err) { return Fail("cannot write " + Quoted(named_) + ": " + Why(err)); }
  // The directory the walk stands in, as the last component.
  Step HereIsTheEnd() {
    found_.path = at_.empty() ? "." : at_;
    found_.exists = fstat(dir_.get(), &found_.status) == 0;
    return Step::kDone;
  }

  const std::string& named_;
  std::string why_;
  WalkedPath found_;
  std::string at_;
  Fd dir_;
  std::vector<std::string> rest_;
  int links_ = 0;
  bool last_is_a_link_target_ = false;  // then a missing last one is a dangling link
};

std::optional<WalkedPath> Walker::Run(std::string& why) {
  if (std::optional<int> fd = DescriptorNamed(named_)) {
    found_.descriptor = fd;
    return found_;
  }
  at_ = named_.front() == '/' ? "/" : "";
  dir_.Reset(open(at_.empty() ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_.get() < 0) {
    why = "cannot write " + Quoted(named_) + ": " + Why(errno);
    return std::nullopt;
  }
  PushComponents(named_, rest_);
  Step step = Step::kOn;
  while (step == Step::kOn && !rest_.empty()) {
    const std::string c = rest_.back();
    rest_.pop_back();
    step = Take(c, rest_.empty());
  }
  if (step == Step::kFailed) {
    why = why_;
    return std::nullopt;
  }
  if (step == Step::kOn) HereIsTheEnd();  // a name of only "/" and slashes
  return found_;
}

// Takes one component: goes up or down a directory, follows a link, or
// finds the last one.
Walker::Step Walker::Take(const std::string& c, bool last) {
  if (c == "." || c == "..") {
    if (c == "..") {
      Fd up(openat(dir_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (up.get() < 0) return Cannot(errno);
      dir_.Reset(up.Release());
      at_ = Parent(at_);
    }
    return last ? HereIsTheEnd() : Step::kOn;
  }
  // The entry itself, a link not followed: what is judged below is what
  // this descriptor holds, whatever another process puts in its place.
  Fd entry(openat(dir_.get(), c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (entry.get() < 0 || fstat(entry.get(), &st) != 0) return Missing(c, last, errno);
  if (S_ISLNK(st.st_mode)) return Follow(entry, st, c, last);
  if (last) {
    found_.path = Join(at_, c);
    found_.exists = true;
    found_.status = st;
    return Step::kDone;
  }
  if (!S_ISDIR(st.st_mode)) return Cannot(ENOTDIR);
  // A directory's O_PATH descriptor is the next step's starting point.
  dir_.Reset(entry.Release());
  at_ = Join(at_, c);
  return Step::kOn;
}

// A component that cannot be looked at: a new file when it is the last, a
// dangling link when a link led to it.
Walker::Step Walker::Missing(const std::string& c, bool last, int err) {
  if (err == ENOENT && last_is_a_link_target_) {
    return Fail(Quoted(named_) + " is a link that leads nowhere (" + Why(err) +
                "); it is left alone");
  }
  if (err == ENOENT && last) {
    found_.path = Join(at_, c);
    return Step::kDone;
  }
  if (err == ENOENT) {
    const size_t slash = named_.rfind('/');
    const std::string directory = slash == 0 ? "/" : named_.substr(0, slash);
    return Fail("cannot write in the directory " + Quoted(directory) + " that holds " +
                Quoted(named_) + ": " + Why(err));
  }
  return Cannot(err);
}

// The link `c`, open as `link`: judged where it lies, then its target put
// in its place among the components still to take.
Walker::Step Walker::Follow(const Fd& link, const struct stat& st, const std::string& c,
                            bool last) {
  if (++links_ > kMostLinks) return Cannot(ELOOP);
  struct stat holder;
  if (fstat(dir_.get(), &holder) != 0) return Cannot(errno);
  if ((holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0 &&
      st.st_uid != geteuid() && st.st_uid != holder.st_uid) {
    const std::string directory = at_.empty() ? "." : at_;
    if (last) {
      return Fail(Quoted(named_) + " is another user's link in the sticky directory " +
                  Quoted(directory) + "; it is not followed");
    }
    return Fail(Quoted(named_) + " leads through " + Quoted(Join(at_, c)) +
                ", another user's link in the sticky directory " + Quoted(directory) +
                "; it is not followed");
  }
  std::string target(PATH_MAX + 1, '\0');
  const ssize_t n = readlinkat(link.get(), "", target.data(), target.size());
  if (n < 0) return Fail("cannot follow the link " + Quoted(named_) + ": " + Why(errno));
  if (static_cast<size_t>(n) >= target.size() || n == 0) {
    return Fail("cannot follow the link " + Quoted(named_) + ": " +
                Why(n == 0 ? ENOENT : ENAMETOOLONG));
  }
  target.resize(static_cast<size_t>(n));
  // What the name now reads as, links so far followed: it may be one that
  // stands for a descriptor.
  const std::string through = target.front() == '/' ? target : Join(at_, target);
  if (std::optional<int> fd = DescriptorNamed(through + Remaining(rest_))) {
    found_.descriptor = fd;
    return Step::kDone;
  }
  if (target.front() == '/') {
    dir_.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir_.get() < 0) return Cannot(errno);
    at_ = "/";
  }
  PushComponents(target, rest_);
  last_is_a_link_target_ = last;
  return Step::kOn;
}

}  // namespace

std::optional<WalkedPath> WalkPath(const std::string& named, std::string& why) {
  return Walker(named).Run(why);
}

}  // namespace mview

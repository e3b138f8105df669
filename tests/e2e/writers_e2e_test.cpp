// The two programs that write files, `mview --render -o` and
// `mview-settings`, run as a user runs them, against every kind of thing a
// name can lead to. Device nodes are only ever made and written in a
// private mount namespace with a tmpfs of its own over /dev (or, where a
// namespace is refused, as nodes in the test's own directory): a wrong
// rename as root would otherwise replace a real device.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

constexpr uid_t kNobody = 65534;

struct Ran {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out, err;
};

struct RunOptions {
  uid_t user = geteuid();  // run as this user (and its group), as setpriv would
  rlim_t file_size = RLIM_INFINITY;
  int fifo_reader = -1;        // a FIFO's read end, drained while the program runs
  bool stdout_closed = false;  // standard output a pipe its reader has closed
};

// Runs `argv` in `cwd`, no terminal, standard input empty. Everything the
// child needs is made before the fork: tests call this from threads.
Ran RunProgram(const std::vector<std::string>& argv_in, const std::string& cwd,
               const RunOptions& options = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  if (options.stdout_closed) close(out[0]);
  std::vector<std::string> store = argv_in;
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = {"LC_ALL=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env_store.push_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int none[2];
    if (pipe(none) == 0) {
      close(none[1]);
      dup2(none[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(120);
    if (options.file_size != RLIM_INFINITY) {
      struct rlimit limit = {options.file_size, options.file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.user != geteuid()) {
      if (setgroups(0, nullptr) != 0 || setresgid(options.user, options.user, options.user) != 0 ||
          setresuid(options.user, options.user, options.user) != 0) {
        _exit(121);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Ran r;
  char buffer[65536];
  if (!options.stdout_closed) {
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      r.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
  }
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0)
    r.err.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The programs the tests run: as built, or copies that another user can
// reach (see ProgramsOthersCanRun()).
std::string mview_program = MVIEW_BINARY;
std::string settings_program = MVIEW_SETTINGS_BINARY;

std::vector<std::string> Render(std::vector<std::string> args) {
  args.insert(args.begin(), {mview_program, "--render"});
  return args;
}
std::vector<std::string> Settings(std::vector<std::string> args) {
  args.insert(args.begin(), settings_program);
  return args;
}

// Whether `user` may run each of `programs`.
bool CanRun(uid_t user, const std::vector<std::string>& programs) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
        setresuid(user, user, user) != 0) {
      _exit(2);
    }
    for (const std::string& p : programs) {
      if (access(p.c_str(), X_OK) != 0) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A build in a directory closed to others (a checkout in a private
// temporary directory) cannot be run by another user: then the programs
// are copied into `dir`, open to all, and run from there. The viewer finds
// the renderer beside itself. False when `user` can run neither.
bool ProgramsOthersCanRun(uid_t user, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path built = fs::path(MVIEW_BINARY).parent_path();
  const std::vector<std::string> programs = {MVIEW_BINARY, built / "mview-render",
                                             MVIEW_SETTINGS_BINARY};
  if (CanRun(user, programs)) return true;
  const fs::path bin = fs::path(dir) / "bin";
  std::error_code error;
  fs::create_directory(bin, error);
  std::vector<std::string> copies;
  for (const std::string& p : programs) {
    const fs::path copy = bin / fs::path(p).filename();
    fs::copy_file(p, copy, fs::copy_options::overwrite_existing, error);
    chmod(copy.c_str(), 0755);
    copies.push_back(copy);
  }
  chmod(bin.c_str(), 0755);
  if (!CanRun(user, copies)) return false;
  mview_program = copies[0];
  settings_program = copies[2];
  return true;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary file left behind: one of the writers' "~MV" names.
std::string Leftover(const std::string& dir) {
  for (const std::string& name : Names(dir)) {
    if (name.compare(0, 3, "~MV") == 0) return name;
  }
  return "";
}

std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")"
               : std::string(value, static_cast<size_t>(n));
}

// Whether the file system under `dir` keeps user.* attributes and ACLs.
bool KeepsAttributes(const std::string& dir) {
  const std::string probe = dir + "/probe";
  WriteFile(dir, "probe", "");
  bool keeps = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  unlink(probe.c_str());
  return keeps;
}

std::string Acl(const std::string& path) {
  const std::string value = Xattr(path, "system.posix_acl_access");
  return value.rfind("(none", 0) == 0 ? value : "acl of " + std::to_string(value.size()) + " bytes";
}

const std::string kSixtyBytes(60, 'o');  // long enough to hold a settings record

// ---- The table of targets ----

// Where each case runs: its directory, the user the programs run as,
// another user, and the directory the device nodes are in.
struct Place {
  std::string dir;
  uid_t user;
  uid_t other;
  std::string dev;       // "" when no device nodes could be made
  std::string terminal;  // a pseudo-terminal's slave
};

// One thing a name can lead to; `make` makes it in the place and returns
// the name to give the programs.
struct Target {
  const char* name;
  std::function<std::string(const Place&)> make;
  bool needs_devices;
  struct Expect {
    int status;
    const char* err_has;  // "" when written
    // Afterwards; returns what is wrong, "" when nothing is.
    std::function<std::string(const Place&, const Ran&)> check;
  };
  Expect render, settings;
  bool as_user_refused = false;  // as an ordinary user: refused, the file untouched
};

std::string Owned(const Place& p, const std::string& path) {
  if (lchown(path.c_str(), p.user, p.user) != 0) return "cannot chown " + path;
  return path;
}

std::string KindAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISCHR(st.st_mode)) return "chr";
  if (S_ISBLK(st.st_mode)) return "blk";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "dir";
  return "other";
}

std::string Expecting(const std::string& what, const std::string& got, const std::string& want) {
  return got == want ? "" : what + ": " + got + ", not " + want;
}

std::string RenderedHi(const std::string& text) {
  return text.rfind("hi\n", 0) == 0 ? "" : "not the rendering: '" + text.substr(0, 20) + "'";
}
std::string IsRecord(const std::string& text) {
  return text.size() == 60 && text.compare(0, 36, std::string(36, 'o')) == 0 &&
                 static_cast<uint8_t>(text[36]) == 7
             ? ""
             : "not the record over the old bytes";
}

std::vector<Target> Targets() {
  auto file_kept = [](const char* path, const char* kind) {
    return [=](const Place& p, const Ran&) {
      return Expecting(path, KindAt(p.dir + "/" + path), kind);
    };
  };
  auto untouched = [](const char* path) {
    return [=](const Place& p, const Ran&) {
      return Expecting(path, ReadFile(p.dir + "/" + path), kSixtyBytes);
    };
  };
  return {
      {"regular file, mode 0640",
       [](const Place& p) {
         WriteFile(p.dir, "out", kSixtyBytes);
         chmod((p.dir + "/out").c_str(), 0640);
         return Owned(p, p.dir + "/out");
       },
       false,
       {0, "",
        [](const Place& p, const Ran&) {
          struct stat st;
          stat((p.dir + "/out").c_str(), &st);
          return RenderedHi(ReadFile(p.dir + "/out")) +
                 Expecting("mode", std::to_string(st.st_mode & 07777), "416");
        }},
       {0, "", [](const Place& p, const Ran&) { return IsRecord(ReadFile(p.dir + "/out")); }}},
      {"symlink",
       [](const Place& p) {
         mkdir((p.dir + "/sub").c_str(), 0755);
         Owned(p, p.dir + "/sub");
         WriteFile(p.dir, "sub/real", kSixtyBytes);
         Owned(p, p.dir + "/sub/real");
         (void)!symlink("sub/real", (p.dir + "/out").c_str());
         return Owned(p, p.dir + "/out");
       },
       false,
       {0, "",
        [](const Place& p, const Ran&) {
          return Expecting("out", KindAt(p.dir + "/out"), "link") +
                 RenderedHi(ReadFile(p.dir + "/sub/real")) + Leftover(p.dir + "/sub");
        }},
       {0, "",
        [](const Place& p, const Ran&) {
          return Expecting("out", KindAt(p.dir + "/out"), "link") +
                 IsRecord(ReadFile(p.dir + "/sub/real"));
        }}},
      {"dangling link",
       [](const Place& p) {
         (void)!symlink("nowhere", (p.dir + "/out").c_str());
         return Owned(p, p.dir + "/out");
       },
       false,
       {1, "is a link that leads nowhere", file_kept("nowhere", "missing")},
       {1, "is a link that leads nowhere", file_kept("nowhere", "missing")}},
      {"link in a sticky directory, of another owner",
       [](const Place& p) {
         mkdir((p.dir + "/sticky").c_str(), 01777);
         chmod((p.dir + "/sticky").c_str(), 01777);
         WriteFile(p.dir, "real", kSixtyBytes);
         Owned(p, p.dir + "/real");
         (void)!symlink("../real", (p.dir + "/sticky/out").c_str());
         (void)!lchown((p.dir + "/sticky/out").c_str(), p.other, p.other);
         return p.dir + "/sticky/out";
       },
       false,
       {1, "is another user's link in the sticky directory", untouched("real")},
       {1, "is another user's link in the sticky directory", untouched("real")}},
      {"character device",
       [](const Place& p) { return p.dev + "/null"; },
       true,
       {0, "",
        [](const Place& p, const Ran&) {
          return Expecting("null", KindAt(p.dev + "/null"), "chr");
        }},
       {1, "is a character device",
        [](const Place& p, const Ran&) {
          return Expecting("null", KindAt(p.dev + "/null"), "chr");
        }}},
      {"terminal",
       [](const Place& p) { return p.terminal; },
       true,
       {1, "is a terminal",
        [](const Place& p, const Ran&) { return Expecting("tty", KindAt(p.terminal), "chr"); }},
       {1, "is a character device",
        [](const Place& p, const Ran&) { return Expecting("tty", KindAt(p.terminal), "chr"); }}},
      {"block device",
       [](const Place& p) { return p.dev + "/blk"; },
       true,
       {1, "is a block device",
        [](const Place& p, const Ran&) { return Expecting("blk", KindAt(p.dev + "/blk"), "blk"); }},
       {1, "is a block device",
        [](const Place& p, const Ran&) {
          return Expecting("blk", KindAt(p.dev + "/blk"), "blk");
        }}},
      {"FIFO with a reader",
       [](const Place& p) {
         mkfifo((p.dir + "/out").c_str(), 0666);
         return Owned(p, p.dir + "/out");
       },
       false,
       {0, "", file_kept("out", "fifo")},
       {1, "is a FIFO", file_kept("out", "fifo")}},
      {"/dev/stdout",
       [](const Place&) { return std::string("/dev/stdout"); },
       false,
       {0, "", [](const Place&, const Ran& r) { return RenderedHi(r.out); }},
       {1, "names an open descriptor", nullptr}},
      {"a directory",
       [](const Place& p) {
         mkdir((p.dir + "/out").c_str(), 0755);
         return Owned(p, p.dir + "/out");
       },
       false,
       {0, "",
        [](const Place& p, const Ran&) { return RenderedHi(ReadFile(p.dir + "/out/hi.txt.txt")); }},
       {1, "is a directory", file_kept("out", "dir")}},
      {"another owner's file with an ACL and an extended attribute",
       [](const Place& p) {
         const std::string out = p.dir + "/out";
         WriteFile(p.dir, "out", kSixtyBytes);
         (void)!chown(out.c_str(), p.other, p.other);
         // The owner may read and write, the user named in the ACL too.
         const std::string acl = "setfacl -m u:" + std::to_string(p.user) + ":rw,g::r,o::- " + out;
         if (system(acl.c_str()) != 0) return std::string("setfacl failed");
         setxattr(out.c_str(), "user.note", "kept", 4, 0);
         return out;
       },
       false,
       {0, "",
        [](const Place& p, const Ran&) {
          const std::string out = p.dir + "/out";
          struct stat st;
          stat(out.c_str(), &st);
          return RenderedHi(ReadFile(out)) +
                 Expecting("owner", std::to_string(st.st_uid), std::to_string(p.other)) +
                 Expecting("group", std::to_string(st.st_gid), std::to_string(p.other)) +
                 Expecting("acl", Acl(out), "acl of 44 bytes") +
                 Expecting("user.note", Xattr(out, "user.note"), "kept");
        }},
       {0, "",
        [](const Place& p, const Ran&) {
          const std::string out = p.dir + "/out";
          return IsRecord(ReadFile(out)) + Expecting("acl", Acl(out), "acl of 44 bytes") +
                 Expecting("user.note", Xattr(out, "user.note"), "kept");
        }},
       true},
  };
}

// Runs every target for both writers in `place`; returns what went wrong,
// one line each.
std::string RunTargets(const Place& place, bool attributes) {
  std::string problems;
  auto problem = [&](const std::string& what) { problems += what + "\n"; };
  int n = 0;
  for (const Target& t : Targets()) {
    if (t.needs_devices && place.dev.empty()) continue;
    if (std::string(t.name) == "terminal" && place.terminal.empty()) continue;
    const bool acl_case = std::string(t.name).find("ACL") != std::string::npos;
    if (acl_case && !attributes) continue;
    // Only root can give a file another owner.
    if (std::string(t.name).find("another owner") != std::string::npos && geteuid() != 0) continue;
    for (bool render : {true, false}) {
      const std::string dir = place.dir + "/" + std::to_string(n++);
      mkdir(dir.c_str(), 0755);
      (void)!chown(dir.c_str(), place.user, place.user);
      Place p = place;
      p.dir = dir;
      const std::string name = t.make(p);
      const std::string trace = std::string(t.name) + (render ? ", render" : ", settings") +
                                " as uid " + std::to_string(place.user) + ": ";
      int reader = -1;
      if (KindAt(dir + "/out") == "fifo")
        reader = open((dir + "/out").c_str(), O_RDONLY | O_NONBLOCK);
      WriteFile(dir, "hi.txt", "hi\r\n");
      RunOptions options;
      options.user = place.user;
      Ran r = render ? RunProgram(Render({"text", "-o", name, "hi.txt"}), dir, options)
                     : RunProgram(Settings({"set", name, "colour", "0", "7"}), dir, options);
      Target::Expect e = render ? t.render : t.settings;
      if (t.as_user_refused && place.user != 0) {
        e = {1, "cannot keep the owner and group", [](const Place& q, const Ran&) {
               return Expecting("out", ReadFile(q.dir + "/out"), kSixtyBytes);
             }};
      }
      if (r.status != e.status) {
        problem(trace + "status " + std::to_string(r.status) + ", not " + std::to_string(e.status) +
                "; " + r.err);
      }
      if (e.status != 0) {
        if (r.err.find(e.err_has) == std::string::npos) problem(trace + "message: " + r.err);
        if (std::count(r.err.begin(), r.err.end(), '\n') != 1)
          problem(trace + "not one line: " + r.err);
      } else if (!r.err.empty()) {
        problem(trace + "said: " + r.err);
      }
      if (e.check) {
        std::string wrong = e.check(p, r);
        if (!wrong.empty()) problem(trace + wrong);
      }
      if (reader >= 0) {
        char buffer[256] = {};
        ssize_t got = read(reader, buffer, sizeof buffer);
        if (render && (got < 3 || std::string(buffer, 3) != "hi\n"))
          problem(trace + "nothing came through the FIFO");
        close(reader);
      }
      if (!Leftover(dir).empty()) problem(trace + "left " + Leftover(dir));
    }
  }
  return problems;
}

// Makes the device nodes in `dev`: a null device and a block device that
// is never opened.
bool MakeNodes(const std::string& dev) {
  return mknod((dev + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
         chmod((dev + "/null").c_str(), 0666) == 0 &&
         mknod((dev + "/blk").c_str(), S_IFBLK | 0666, makedev(7, 250)) == 0;
}

// In a child: a private mount namespace with a tmpfs over /dev, where that
// is allowed; the table run there as `user`. Returns the problems.
std::string RunTableInPrivateDev(const std::string& dir, uid_t user, bool attributes,
                                 std::string* where) {
  int report[2];
  if (pipe(report) != 0) return "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // A terminal of the test's own, for the terminal case.
    int master = -1, slave = -1;
    Place place{dir, user, user == 0 ? kNobody : 1, "", ""};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
      place.terminal = ptsname(master);
      fchmod(slave, 0666);
    }
    std::string note;
    // The slave opened again inside the namespace, so that it can be bound
    // into the private /dev (a mount of another namespace cannot be).
    int slave_here = -1;
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        (slave_here = open(place.terminal.c_str(), O_RDWR | O_NOCTTY), true) &&
        mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") == 0) {
      place.dev = "/dev";
      note = "in a private mount namespace";
      // The pseudo-terminal's slave shown in the private /dev.
      const std::string tty = "/dev/tty9";
      WriteFile("/dev", "tty9", "");
      if (mount(("/proc/self/fd/" + std::to_string(slave_here)).c_str(), tty.c_str(), nullptr,
                MS_BIND, nullptr) == 0) {
        place.terminal = tty;
      } else {
        place.terminal.clear();
      }
    } else if (geteuid() == 0) {
      place.dev = dir + "/dev";
      mkdir(place.dev.c_str(), 0755);
      note = "on nodes in the test's directory (no private namespace)";
    } else {
      note = "without device nodes (not root)";
    }
    if (!place.dev.empty() && !MakeNodes(place.dev)) {
      place.dev.clear();
      note += ", no device nodes could be made";
    }
    std::string problems = note + "\n" + RunTargets(place, attributes);
    (void)!write(report[1], problems.data(), problems.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  waitpid(pid, nullptr, 0);
  size_t end = text.find('\n');
  *where = text.substr(0, end);
  return end == std::string::npos ? "the child said nothing" : text.substr(end + 1);
}

// A directory of the test's own on a file system that keeps extended
// attributes and is not under /dev (which the test covers with a tmpfs of
// its own): the temporary directory's, else one in the working directory
// (the build tree), else the temporary one without them.
std::unique_ptr<ScopedTempDir> DirectoryWithAttributes(bool* attributes) {
  auto dir = std::make_unique<ScopedTempDir>(false);
  const bool under_dev = dir->path().rfind("/dev/", 0) == 0;
  *attributes = KeepsAttributes(dir->path());
  if (*attributes && !under_dev) return dir;
  const char* tmpdir = getenv("TMPDIR");
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    setenv("TMPDIR", cwd, 1);
    auto here = std::make_unique<ScopedTempDir>(false);
    if (tmpdir != nullptr) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    if (KeepsAttributes(here->path())) {
      *attributes = true;
      return here;
    }
  }
  std::printf(
      "neither %s nor the working directory keeps extended attributes: the ACL case is "
      "left out\n",
      dir->path().c_str());
  return dir;
}

TEST(WritersE2e, EveryKindOfTargetAsRootAndAsAnOrdinaryUser) {
  bool attributes = false;
  std::unique_ptr<ScopedTempDir> place = DirectoryWithAttributes(&attributes);
  const ScopedTempDir& dir = *place;
  chmod(dir.path().c_str(), 0755);
  // Copies made for another user live as long as `dir`: run the built
  // programs again after this test.
  struct BuiltProgramsAfter {
    ~BuiltProgramsAfter() {
      mview_program = MVIEW_BINARY;
      settings_program = MVIEW_SETTINGS_BINARY;
    }
  } built_programs_after;
  std::vector<uid_t> users = {geteuid()};
  if (geteuid() == 0) {
    if (ProgramsOthersCanRun(kNobody, dir.path())) {
      users.push_back(kNobody);
    } else {
      std::printf("uid %u cannot reach the programs, even copied here: its cases are not run\n",
                  static_cast<unsigned>(kNobody));
    }
  }
  for (uid_t user : users) {
    SCOPED_TRACE("uid " + std::to_string(user));
    std::string where;
    const std::string sub = dir.path() + "/as" + std::to_string(user);
    mkdir(sub.c_str(), 0755);
    std::string problems = RunTableInPrivateDev(sub, user, attributes, &where);
    std::printf("uid %u: %s\n", static_cast<unsigned>(user), where.c_str());
    EXPECT_EQ(problems, "");
  }
}

// Two edits of one file at once both land: the file is locked from its
// read to its rename.
TEST(WritersE2e, TwoSetsAtOnceBothLand) {
  ScopedTempDir dir(false);
  ASSERT_EQ(RunProgram(Settings({"init", "f.qvk"}), dir.path()).status, 0);
  int lost = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string colour = std::to_string(i % 200 + 1),
                      mono = std::to_string((i + 7) % 200 + 1);
    Ran a, b;
    std::thread first([&] {
      a = RunProgram(Settings({"set", "f.qvk", "colour", "3", colour}), dir.path());
    });
    std::thread second([&] {
      b = RunProgram(Settings({"set", "f.qvk", "mono", "5", mono}), dir.path());
    });
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string bytes = ReadFile(dir.path() + "/f.qvk");
    ASSERT_EQ(bytes.size(), 58u);
    if (std::to_string(static_cast<uint8_t>(bytes[36 + 3])) != colour ||
        std::to_string(static_cast<uint8_t>(bytes[46 + 5])) != mono) {
      ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "pairs of 100 with a change lost";
  // A file that does not exist yet: the first makes it, the second changes
  // what the first made (the directory is locked while it is missing).
  lost = 0;
  for (int i = 0; i < 30; ++i) {
    unlink((dir.path() + "/new.qvk").c_str());
    Ran a, b;
    std::thread first([&] {
      a = RunProgram(Settings({"set", "new.qvk", "colour", "3", "200"}), dir.path());
    });
    std::thread second([&] {
      b = RunProgram(Settings({"set", "new.qvk", "mono", "5", "201"}), dir.path());
    });
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string bytes = ReadFile(dir.path() + "/new.qvk");
    ASSERT_EQ(bytes.size(), 58u);
    if (static_cast<uint8_t>(bytes[36 + 3]) != 200 || static_cast<uint8_t>(bytes[46 + 5]) != 201)
      ++lost;
  }
  EXPECT_EQ(lost, 0) << "pairs of 30 on a new file with a change lost";
  EXPECT_EQ(Leftover(dir.path()), "");
}

// LeakSanitizer cannot run under ptrace: a program strace runs does
// without it (the same program is leak-checked in every other test).
void NoLeakCheckUnderStrace() {
  const char* options = getenv("ASAN_OPTIONS");
  const std::string value = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
  setenv("ASAN_OPTIONS", value.c_str(), 1);
}

bool HaveStrace() { return system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") == 0; }

// Runs `argv` under strace, which sends `sig` to it as it enters its first
// fsync, the temporary file's: the signal comes while the file is being
// written. Returns the status it ended with (strace ends as its tracee).
int SignalDuringTheWrite(std::vector<std::string> argv, const std::string& dir, int sig) {
  argv.insert(argv.begin(), {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:signal=" + std::to_string(sig) + ":when=1"});
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(120);
    NoLeakCheckUnderStrace();
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Every signal whose default action ends the program, sent while the
// temporary file is being written, removes the temporary first; the old
// file stays whole.
TEST(WritersE2e, ASignalDuringTheWriteLeavesNoTemporary) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,      SIGUSR1,   SIGUSR2,
                              SIGPIPE, SIGALRM,   SIGTERM,      SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF,      SIGIO,     SIGPWR,
                              SIGSYS,  SIGRTMIN,  SIGRTMIN + 2, SIGRTMAX};
#ifndef MVIEW_SANITIZE
  // The sanitizers keep these for their own reports.
  signals.insert(signals.end(), {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV});
#endif
  for (bool render : {true, false}) {
    for (int sig : signals) {
      SCOPED_TRACE(std::string(render ? "render, " : "settings, ") + strsignal(sig));
      ScopedTempDir dir(false);
      WriteFile(dir.path(), "hi.txt", "hi\r\n");
      WriteFile(dir.path(), "out", kSixtyBytes);
      std::vector<std::string> argv =
          render ? Render({"text", "-o", "out", "hi.txt"})
                 : Settings({"set", "out", "colour", "0", "7"});
      if (render) argv[0] = std::filesystem::path(MVIEW_BINARY).parent_path() / "mview-render";
      const int status = SignalDuringTheWrite(argv, dir.path(), sig);
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"hi.txt", "out"}));
      if (render && sig == SIGPIPE) {
        // The renderer ignores SIGPIPE (a closed pipe is a failed write):
        // the write goes on to its end.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadFile(dir.path() + "/out").rfind("hi\n", 0), 0u);
        continue;
      }
      // strace ends as its tracee did.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(ReadFile(dir.path() + "/out"), kSixtyBytes);
    }
  }
}

// A batch written by several workers, killed at moments spread over its
// run: whichever thread takes the signal, no temporary is left, not even
// one another worker was making as the signal came.
TEST(WritersE2e, ABatchOfManyWorkersKilledLeavesNoTemporary) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  mkdir((d + "/in").c_str(), 0755);
  for (int i = 0; i < 400; ++i) {
    WriteFile(d + "/in", "f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\r\n");
  }
  const std::string render = std::filesystem::path(MVIEW_BINARY).parent_path() / "mview-render";
  int cut_short = 0;
  for (int run = 0; run < 15; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string out = d + "/out" + std::to_string(run);
    mkdir(out.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(d.c_str()) != 0) _exit(120);
      execl(render.c_str(), "mview-render", "--render", "png", "-j", "8", "-o", out.c_str(), "in/*",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 20 * run));
    kill(pid, run % 2 == 0 ? SIGTERM : SIGHUP);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> names = Names(out);
    EXPECT_EQ(Leftover(out), "");
    if (WIFSIGNALED(status) && names.size() < 400) ++cut_short;
  }
  EXPECT_GT(cut_short, 0) << "no run was cut short: the batch is too quick to test this";
}

// A file-size limit ends a writer by SIGXFSZ in the middle of its write:
// the temporary goes too.
TEST(WritersE2e, TheFileSizeLimitLeavesNoTemporary) {
  ScopedTempDir dir(false);
  std::string big = std::string(36, 'x') + std::string(22, '\0');
  big.resize(200000, 'z');
  WriteFile(dir.path(), "big.qvk", big);
  RunOptions options;
  options.file_size = 100000;
  Ran r = RunProgram(Settings({"set", "big.qvk", "colour", "1", "2"}), dir.path(), options);
  EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big.qvk"});
  EXPECT_EQ(ReadFile(dir.path() + "/big.qvk"), big);
}

// No render writes over what it reads; the refusal names both, and the
// rest of the batch is written.
TEST(WritersE2e, InputsAreNeverOutputs) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "A\r\n");
  WriteFile(d, "a", "B\r\n");
  WriteFile(d, "b", "C\r\n");
  std::string record(58, '\0');
  record[57] = 1;
  WriteFile(d, "defaults.qvk", record);
  ASSERT_EQ(link((d + "/b").c_str(), (d + "/b.txt").c_str()), 0);
  // One name for the output, another for the input: a link.
  ASSERT_EQ(symlink("a.txt", (d + "/via-link").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> refusals;  // lines, each naming both
    std::vector<std::string> written;   // outputs, afterwards
  } kCases[] = {
      {"a mask whose outputs are other inputs",
       {"text", "-o", ".", "*"},
       {"will not write './a.txt': it is the input 'a.txt'",
        "will not write './b.txt': it is the input 'b'"},
       {"a.txt.txt", "defaults.qvk.txt", "via-link.txt"}},
      {"a file over itself", {"text", "-o", "a.txt", "a.txt"}, {"it is the input 'a.txt'"}, {}},
      {"a file over itself through a link",
       {"text", "-o", "via-link", "a.txt"},
       {"will not write 'via-link': it is the input 'a.txt'"},
       {}},
      {"the settings file",
       {"text", "-o", "defaults.qvk", "a"},
       {"it is the settings file 'defaults.qvk'"},
       {}},
      {"the font",
       {"png", "--font", "font.psf", "-o", "font.psf", "a"},
       {"it is the font 'font.psf'"},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(d, "font.psf", std::string("\x36\x04\x00\x10", 4) + std::string(4096, '\x7e'));
    Ran r = RunProgram(Render(c.args), d);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& line : c.refusals) {
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(c.refusals.size()))
        << r.err;
    EXPECT_EQ(ReadFile(d + "/a.txt"), "A\r\n");
    EXPECT_EQ(ReadFile(d + "/a"), "B\r\n");
    EXPECT_EQ(ReadFile(d + "/b"), "C\r\n");
    EXPECT_EQ(ReadFile(d + "/defaults.qvk"), record);
    EXPECT_EQ(ReadFile(d + "/font.psf").size(), 4100u);
    for (const std::string& f : c.written) {
      EXPECT_NE(ReadFile(d + "/" + f), "") << f;
      unlink((d + "/" + f).c_str());
    }
  }
  // Standard output that is an input, through /dev/stdout or not.
  for (const char* output : {"", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const std::string command = std::string("'") + MVIEW_BINARY + "' --render text " +
                                (*output ? "-o " + std::string(output) + " " : "") +
                                "a.txt >> a.txt 2>err.txt";
    EXPECT_NE(system(("cd '" + d + "' && " + command).c_str()), 0);
    EXPECT_EQ(ReadFile(d + "/a.txt"), "A\r\n");
    EXPECT_NE(ReadFile(d + "/err.txt").find("it is the input 'a.txt'"), std::string::npos);
  }
}

// A batch goes on past a file that vanished after the listing and a file
// that cannot be read; each is one line, and the status says so.
TEST(WritersE2e, ABatchGoesOnPastFilesThatFail) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "1.txt", "one\r\n");
  WriteFile(d, "2.txt", "two\r\n");
  WriteFile(d, "3.txt", "three\r\n");
  mkdir((d + "/out").c_str(), 0755);
  // One worker, so that the files go in order; the first output's placing
  // (its link, made without a name, or its rename) is slowed, and
  // meanwhile the second file goes.
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    if (chdir(d.c_str()) != 0) _exit(120);
    NoLeakCheckUnderStrace();
    const std::string render = std::filesystem::path(MVIEW_BINARY).parent_path() / "mview-render";
    execl("/usr/bin/strace", "strace", "-f", "-o", "trace", "-e", "trace=openat,linkat,renameat2",
          "-e", "inject=linkat,renameat2:delay_enter=300000:when=1", render.c_str(), "--render",
          "text", "-j", "1", "-o", "out", "1.txt", "2.txt", "/proc/self/mem", "3.txt",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  // The first output's file made (unnamed, or its temporary).
  auto writing = [&] {
    const std::string trace = ReadFile(d + "/trace");
    return trace.find("O_TMPFILE") != std::string::npos || trace.find("\"~MV") != std::string::npos;
  };
  for (int i = 0; i < 400 && !writing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(writing()) << "the first output was never seen being written";
  unlink((d + "/2.txt").c_str());
  std::string said;
  char buffer[4096];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("cannot open '2.txt': No such file or directory"), std::string::npos) << said;
  EXPECT_NE(said.find("cannot read '/proc/self/mem'"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_EQ(ReadFile(d + "/out/1.txt.txt").rfind("one\n", 0), 0u);
  EXPECT_EQ(ReadFile(d + "/out/3.txt.txt").rfind("three\n", 0), 0u);
  EXPECT_EQ(Names(d + "/out"), (std::vector<std::string>{"1.txt.txt", "3.txt.txt"}));
}

// The temporary's name is short: an output whose name is as long as a
// name may be (255 bytes: a 251-byte input and ".txt") is written, new or
// replacing an old one.
TEST(WritersE2e, AnOutputNameAsLongAsANameMayBeIsWritten) {
  ScopedTempDir dir(false);
  const std::string input(251, 'n');
  WriteFile(dir.path(), input, "long\r\n");
  mkdir((dir.path() + "/out").c_str(), 0755);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new" : "replacing");
    Ran r = RunProgram(Render({"text", "-o", "out", input}), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.path() + "/out/" + input + ".txt").rfind("long\n", 0), 0u);
    EXPECT_EQ(Names(dir.path() + "/out"), std::vector<std::string>{input + ".txt"});
  }
}

// Standard output closed by its reader (`| head`) ends the run quietly,
// with status 0; a FIFO whose reader left is a failed write.
TEST(WritersE2e, AClosedStandardOutputEndsTheRunQuietly) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "A\r\n");
  RunOptions options;
  options.stdout_closed = true;
  Ran r = RunProgram(Render({"text", "a.txt"}), dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = RunProgram(Render({"text", "-o", "/dev/stdout", "a.txt"}), dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace mview

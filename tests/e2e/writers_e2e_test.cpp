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
#include "tests/e2e/writers_support.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {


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

}  // namespace
}  // namespace mview

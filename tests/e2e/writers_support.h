// What the writers' end-to-end tests share: running a program as a user
// runs it (no terminal, standard input empty), the programs' command
// lines, and what a directory holds afterwards.
#ifndef MVIEW_TESTS_E2E_WRITERS_SUPPORT_H_
#define MVIEW_TESTS_E2E_WRITERS_SUPPORT_H_

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace mview {

inline constexpr uid_t kNobody = 65534;
inline const std::string kSixtyBytes(60, 'o');  // long enough to hold a settings record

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
inline Ran RunProgram(const std::vector<std::string>& argv_in, const std::string& cwd,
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
inline std::string mview_program = MVIEW_BINARY;
inline std::string settings_program = MVIEW_SETTINGS_BINARY;

inline std::vector<std::string> Render(std::vector<std::string> args) {
  args.insert(args.begin(), {mview_program, "--render"});
  return args;
}
inline std::vector<std::string> Settings(std::vector<std::string> args) {
  args.insert(args.begin(), settings_program);
  return args;
}

inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary file left behind: one of the writers' "~MV" names.
inline std::string Leftover(const std::string& dir) {
  for (const std::string& name : Names(dir)) {
    if (name.compare(0, 3, "~MV") == 0) return name;
  }
  return "";
}

}  // namespace mview

#endif  // MVIEW_TESTS_E2E_WRITERS_SUPPORT_H_

#include "tests/e2e/run_alone.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace mview {

Ran RunAlone(const std::vector<std::string>& args, const std::string& cwd,
             const AloneOptions& options) {
  int out[2], err[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (options.keep >= 0) fcntl(options.keep, F_SETFD, 0);
    if (chdir(cwd.c_str()) != 0) _exit(120);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (options.deadline_seconds > 0) alarm(options.deadline_seconds);  // kept across exec
    std::vector<std::string> store = {MVIEW_BINARY};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (pid < 0) {
    for (int fd : {out[0], err[0], in[1]}) close(fd);
    return {};
  }
  const std::string& input = options.input;
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  if (options.signal == 0) close(in[1]);
  Ran r;
  bool signalled = options.signal == 0;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, signalled ? 5000 : 300) == 0) {
      if (signalled) break;
      kill(pid, options.signal);  // it has had time to start and block on its input
      signalled = true;
      continue;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_fds;
      } else {
        (p.fd == out[0] ? r.out : r.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  if (options.signal != 0) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace mview

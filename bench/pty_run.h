// Spawning a program in an 80 x 25 pseudo-terminal and timing it, for the
// whole-program benchmarks.
#ifndef MVIEW_BENCH_PTY_RUN_H_
#define MVIEW_BENCH_PTY_RUN_H_

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace mview {

class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& argv, const std::string& cwd = ".") {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    start_ = std::chrono::steady_clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("COLORTERM");
      std::vector<char*> args;
      std::vector<std::string> copy = argv;
      for (std::string& a : copy) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyRun() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      Reap();
    }
    close(master_);
  }

  /// Reads until `text` has arrived (searching only what came since the
  /// last wait) or the program's output ends; returns the seconds since the
  /// spawn, or -1.
  double WaitFor(const std::string& text, double timeout_s = 60) {
    size_t from = output_.size() > text.size() ? output_.size() - text.size() : 0;
    auto deadline = Deadline(timeout_s);
    for (;;) {
      if (output_.find(text, from) != std::string::npos) return Seconds();
      if (std::chrono::steady_clock::now() > deadline || ReadSome() < 0) return -1;
    }
  }
  /// Reads until `text` has come `count` times in all; the seconds since
  /// the spawn, or -1.
  double WaitForCount(const std::string& text, size_t count, double timeout_s = 10) {
    auto deadline = Deadline(timeout_s);
    for (;;) {
      while (found_ < count) {
        size_t at = output_.find(text, scan_from_);
        if (at == std::string::npos) break;
        ++found_;
        scan_from_ = at + text.size();
      }
      if (found_ >= count) return Seconds();
      if (std::chrono::steady_clock::now() > deadline || ReadSome() < 0) return -1;
    }
  }
  /// Reads until the program's side closes; returns the seconds since spawn.
  double WaitEnd(double timeout_s = 60) {
    auto deadline = Deadline(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadSome() < 0) return Seconds();
    }
    return -1;
  }
  void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  /// Waits for the program to end; its peak resident size in KiB.
  long Reap() {
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    reaped_ = true;
    return usage.ru_maxrss;
  }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  size_t bytes() const { return output_.size(); }
  static std::chrono::steady_clock::time_point Deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
  }
  /// Waits up to 50 ms for output and keeps it: 1 when some came, 0 when
  /// none, -1 when the program's side has closed.
  int ReadSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return 0;
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      return 1;
    }
    return n < 0 && errno == EAGAIN ? 0 : -1;
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::chrono::steady_clock::time_point start_;
  std::string output_;
  size_t found_ = 0;
  size_t scan_from_ = 0;
};

}  // namespace mview

#endif  // MVIEW_BENCH_PTY_RUN_H_

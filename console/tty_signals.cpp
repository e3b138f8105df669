#include "console/tty_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mview {
namespace {

// State shared with the signal handlers. Handlers only set flags, wake the
// key wait through the pipe, and, for the signals that stop or end the
// program, hand the terminal back with what was prepared here beforehand.
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_resumed = 0;
volatile sig_atomic_t g_active = 0;
int g_pipe[2] = {-1, -1};
int g_tty_in = -1;
int g_tty_out = -1;
termios g_saved;
termios g_raw;
char g_restore[256];
volatile sig_atomic_t g_restore_length = 0;
// What ends the sequence or string the output was left inside (empty on
// ground), how much of it a handler has sent, and whether a handler cut
// the output there (the writer then drops the rest of what it was writing).
char g_cut[256];
volatile sig_atomic_t g_cut_length = 0;
volatile sig_atomic_t g_cut_sent = 0;
volatile sig_atomic_t g_output_cut = 0;

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Writes what it can of `bytes` to the terminal before `deadline`, never
// blocking past it: a terminal that reads nothing cannot hold the handler.
// Returns how many bytes went out.
size_t WriteBefore(const char* bytes, size_t count, int64_t deadline) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(g_tty_out, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    pollfd p{g_tty_out, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  return done;
}

void Wake() {
  if (g_pipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(g_pipe[1], &byte, 1);
    (void)ignored;
  }
}

// Async-signal-safe: the sequence or string the output was inside ended,
// then colours reset, cursor shown, termios back. The writes give up after
// kRestoreWriteMs; a descriptor that blocks is made non-blocking meanwhile.
void RestoreFromHandler() {
  if (!g_active) return;
  const int64_t deadline = MonotonicMs() + kRestoreWriteMs;
  const int flags = fcntl(g_tty_out, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(g_tty_out, F_SETFL, flags | O_NONBLOCK);
  if (g_cut_length > g_cut_sent) {
    g_output_cut = 1;
    g_cut_sent = g_cut_sent + static_cast<sig_atomic_t>(WriteBefore(
                                  g_cut + g_cut_sent,
                                  static_cast<size_t>(g_cut_length - g_cut_sent), deadline));
  }
  if (g_restore_length > 0) WriteBefore(g_restore, static_cast<size_t>(g_restore_length), deadline);
  if (blocking) fcntl(g_tty_out, F_SETFL, flags);
  tcsetattr(g_tty_in, TCSANOW, &g_saved);
}

void OnBreak(int) {
  int saved_errno = errno;
  g_break = 1;
  Wake();
  errno = saved_errno;
}

void OnWinch(int) {
  int saved_errno = errno;
  // Counted: several in a row may have passed through other sizes.
  g_winch = g_winch + 1;
  Wake();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  if (g_active) tcsetattr(g_tty_in, TCSANOW, &g_raw);
  g_resumed = 1;
  Wake();
  errno = saved_errno;
}

void InstallHandler(int sig, void (*handler)(int));

// Lets `sig` take its default action now, from inside its own handler.
void RaiseDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnSuspend(int sig) {
  int saved_errno = errno;
  RestoreFromHandler();
  RaiseDefault(sig);
  // Running again: SIGCONT has set raw mode back and asked for a repaint.
  InstallHandler(sig, OnSuspend);
  if (g_active) tcsetattr(g_tty_in, TCSANOW, &g_raw);
  g_resumed = 1;
  Wake();
  errno = saved_errno;
}

void OnFatal(int sig) {
  RestoreFromHandler();
  g_active = 0;
  RaiseDefault(sig);
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // On a stack of its own, so that even a stack that ran out can restore
  // the terminal.
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  sigaction(sig, &action, nullptr);
}

// The stack the handlers run on.
void UseSignalStack() {
  static bool done = false;
  if (done) return;
  done = true;
  static char stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = sizeof stack;
  sigaltstack(&ss, nullptr);
}

// The signals the terminal handles while it is open, and how: one table for
// installing the handlers and for setting the defaults back.
struct HandledSignal {
  int number;
  void (*handler)(int);
};
constexpr HandledSignal kHandledSignals[] = {
    {SIGINT, OnBreak},      // the break key
    {SIGWINCH, OnWinch},    // a new window size: repaint
    {SIGCONT, OnContinue},  // running again after a stop from outside
    {SIGTSTP, OnSuspend},   // Ctrl-Z: stop with the terminal restored
    // Every other signal whose default is to end the program ends it with
    // the terminal restored first, by that same signal.
    {SIGTERM, OnFatal},
    {SIGHUP, OnFatal},
    {SIGQUIT, OnFatal},
    {SIGUSR1, OnFatal},
    {SIGUSR2, OnFatal},
    {SIGALRM, OnFatal},
    {SIGVTALRM, OnFatal},
    {SIGPROF, OnFatal},
    {SIGXCPU, OnFatal},
    {SIGXFSZ, OnFatal},
    {SIGPOLL, OnFatal},
    {SIGPWR, OnFatal},
    {SIGSTKFLT, OnFatal},
    {SIGTRAP, OnFatal},
    {SIGSYS, OnFatal},
#ifndef MVIEW_SANITIZE
    // A crash too: the sanitizer build leaves these to the sanitizers.
    {SIGSEGV, OnFatal},
    {SIGBUS, OnFatal},
    {SIGFPE, OnFatal},
    {SIGILL, OnFatal},
    {SIGABRT, OnFatal},
#endif
};

void RestoreAtExit() {
  if (!g_active) return;
  RestoreFromHandler();
  g_active = 0;
}

}  // namespace

void SetRestoreText(const std::string& text) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  size_t n = std::min(text.size(), sizeof g_restore);
  // Bytes for write(), not a string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(g_restore, text.data(), n);
  g_restore_length = static_cast<sig_atomic_t>(n);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SetCutText(const std::string& text) {
  if (text.size() > sizeof g_cut) return;  // no ending is so long
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(g_cut, text.data(), text.size());
  g_cut_length = static_cast<sig_atomic_t>(text.size());
  g_cut_sent = 0;
}

bool TakeOutputCut(std::string* ending, size_t* sent) {
  if (!g_output_cut) return false;
  ending->assign(g_cut, static_cast<size_t>(g_cut_length));
  *sent = static_cast<size_t>(g_cut_sent);
  g_output_cut = 0;
  g_cut_length = 0;
  g_cut_sent = 0;
  return true;
}

void ActivateTerminalSignals(int in_fd, int out_fd, const termios& saved, const termios& raw) {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  g_tty_in = in_fd;
  g_tty_out = out_fd;
  g_saved = saved;
  g_raw = raw;
  g_break = 0;
  g_winch = 0;
  g_resumed = 0;
  g_cut_length = 0;
  g_cut_sent = 0;
  g_output_cut = 0;
  g_active = 1;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }
  UseSignalStack();
  for (const HandledSignal& s : kHandledSignals) InstallHandler(s.number, s.handler);
  signal(SIGPIPE, SIG_IGN);
}

void DeactivateTerminalSignals() {
  g_active = 0;
  for (const HandledSignal& s : kHandledSignals) signal(s.number, SIG_DFL);
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

const volatile sig_atomic_t* BreakSignalFlag() { return &g_break; }
void ClearBreakSignal() { g_break = 0; }

int SignalWakeFd() { return g_pipe[0]; }

SignalEvents TakeSignalEvents() {
  if (g_pipe[0] >= 0) {
    char drain[64];
    while (read(g_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  SignalEvents events;
  events.resizes = g_winch;
  g_winch = 0;
  events.resumed = g_resumed != 0;
  g_resumed = 0;
  return events;
}

}  // namespace mview


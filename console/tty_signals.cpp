#include "console/tty_signals.h"

#include <fcntl.h>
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

void Wake() {
  if (g_pipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(g_pipe[1], &byte, 1);
    (void)ignored;
  }
}

// Async-signal-safe: termios back, colours reset, cursor shown.
void RestoreFromHandler() {
  if (!g_active) return;
  if (g_restore_length > 0) {
    ssize_t ignored = write(g_tty_out, g_restore, g_restore_length);
    (void)ignored;
  }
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

void ActivateTerminalSignals(int in_fd, int out_fd, const termios& saved, const termios& raw) {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  g_tty_in = in_fd;
  g_tty_out = out_fd;
  g_saved = saved;
  g_raw = raw;
  g_break = 0;
  g_winch = 0;
  g_resumed = 0;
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


// The signals a terminal in raw mode handles, and the state the handlers
// share with it: the break key, a new window size, a stop and a resume,
// and every signal that ends the program, which hands the terminal back
// first. One terminal at a time is active.
#ifndef MVIEW_CONSOLE_TTY_SIGNALS_H_
#define MVIEW_CONSOLE_TTY_SIGNALS_H_

#include <termios.h>

#include <csignal>
#include <string>

namespace mview {

/// Makes the terminal on `in_fd` / `out_fd` the one the handlers restore
/// (to `saved`, and to `raw` again after a stop), and installs them.
void ActivateTerminalSignals(int in_fd, int out_fd, const termios& saved, const termios& raw);
/// Sets the defaults back and closes the wake-up pipe; the handlers then
/// leave the terminal alone.
void DeactivateTerminalSignals();
/// Sets the text the handlers write when the program stops or ends.
void SetRestoreText(const std::string& text);

/// Raised by the break key; cleared by whoever takes the break.
const volatile sig_atomic_t* BreakSignalFlag();
/// The end of the pipe a handler writes to, to wake a wait (-1: none).
int SignalWakeFd();

/// What came in since the last call, the wake-up pipe drained.
struct SignalEvents {
  int resizes = 0;  // how many new window sizes
  bool resumed = false;
};
SignalEvents TakeSignalEvents();

}  // namespace mview

#endif  // MVIEW_CONSOLE_TTY_SIGNALS_H_

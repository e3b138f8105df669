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

/// Makes the terminal on `in_fd` / `out_fd` (written through that one) the one the handlers restore
/// (to `saved`, and to `raw` again after a stop), and installs them.
void ActivateTerminalSignals(int in_fd, int out_fd, const termios& saved, const termios& raw);
/// Sets the defaults back and closes the wake-up pipe; the handlers then
/// leave the terminal alone.
void DeactivateTerminalSignals();
/// Sets the text the handlers write when the program stops or ends.
void SetRestoreText(const std::string& text);

/// How long the handlers' writes may take in all: a terminal that reads
/// nothing cannot keep the program from stopping or ending.
inline constexpr int kRestoreWriteMs = 100;

/// Sets what ends the sequence or string the output is inside now (empty:
/// on ground), which a handler sends before the restore text. Called with
/// the signals blocked, after each write.
void SetCutText(const std::string& text);
/// Whether a handler has ended the output where it was (a stop): the
/// writer then drops the rest of what it was writing; `ending` is what was
/// set, of which the handler sent the first `sent` bytes (the rest is the
/// writer's to send). Clears the cut and the ending.
bool TakeOutputCut(std::string* ending, size_t* sent);

/// Raised by the break key; cleared by whoever takes the break.
const volatile sig_atomic_t* BreakSignalFlag();
/// Lowers the flag: the break has been taken as a stop of work in hand.
void ClearBreakSignal();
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

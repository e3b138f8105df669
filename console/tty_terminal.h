// The Terminal on a real Linux terminal device: raw mode, terminfo,
// painting, key decoding, signals, and the terminal handed back intact.
#ifndef MVIEW_CONSOLE_TTY_TERMINAL_H_
#define MVIEW_CONSOLE_TTY_TERMINAL_H_

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/painter.h"
#include "console/terminal.h"

namespace mview {

/// Thrown when the terminal has hung up; main ends the program quietly.
struct TerminalLost {};

class TtyTerminal final : public Terminal {
 public:
  /// Opens the terminal (standard input and output when both are one, else
  /// /dev/tty) and sets it up. Returns null with `error` set when there is
  /// no terminal.
  static std::unique_ptr<TtyTerminal> Open(std::string* error);
  /// Hands the terminal back as it was found, the cursor at the start of
  /// the line below the last output.
  ~TtyTerminal() override;

  void WriteInline(const uint8_t* bytes, size_t count, uint8_t attr) override;
  void WriteInlineGlyphs(const uint8_t* bytes, size_t count, uint8_t attr) override;
  void TakeOver(const Screen& screen) override;
  void Present(const Screen& screen) override;
  std::optional<Key> ReadKey(const Screen& screen) override;
  void DiscardInput() override;
  const volatile sig_atomic_t* BreakFlag() const override;

  /// Shows `screen` (when given) a last time and restores the terminal;
  /// later calls do nothing. The warnings written on standard error while
  /// opening are written there again when the screen has since taken the
  /// terminal over and standard error is a terminal: the clear wiped them.
  void Close(const Screen* screen);

 private:
  TtyTerminal(int in_fd, int out_fd, bool own_fd, const termios& saved, const TerminalCaps& caps,
              KeyStrings keys);
  void Flush();
  void UpdateWindowSize();
  /// What the signal handlers write when the program stops or ends.
  void UpdateRestoreText();
  void HandleSignals();
  // One cell drawn inline as its glyph, whatever the byte.
  void InlineGlyph(uint8_t byte, uint8_t attr);

  int in_fd_;
  int out_fd_;
  bool own_fd_;
  termios saved_;
  Painter painter_;
  KeyStrings keys_;
  bool taken_ = false;
  bool closed_ = false;
  bool lost_ = false;
  bool esc_waited_ = false;
  bool inline_bell_ = false;
  int inline_attr_ = -1;
  int inline_column_ = 1;
  std::vector<std::string> warnings_;  // each a line, its end included
  std::string out_;
  std::vector<uint8_t> input_;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_TTY_TERMINAL_H_

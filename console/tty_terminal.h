// The Terminal on a real Linux terminal device: raw mode, terminfo,
// painting, key decoding, signals, and the terminal handed back intact.
#ifndef MVIEW_CONSOLE_TTY_TERMINAL_H_
#define MVIEW_CONSOLE_TTY_TERMINAL_H_

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/graphics_probe.h"
#include "console/key_reader.h"
#include "console/keys.h"
#include "console/output_state.h"
#include "console/page_painter.h"
#include "console/painter.h"
#include "console/picture_painter.h"
#include "console/picture_source.h"
#include "console/terminal.h"

namespace mview {

/// Thrown when the terminal has hung up; main ends the program quietly.
struct TerminalLost {};

/// What the command line asks of the colours at the terminal.
struct ColourRequest {
  enum class When {
    kAuto,    // as the terminal and NO_COLOR say
    kAlways,  // colours, whatever NO_COLOR says
    kNever,   // none, as NO_COLOR asks
  } when = When::kAuto;
  /// The colour depth asked for, in place of what terminfo says.
  std::optional<ColourMode> depth;
};

class TtyTerminal final : public Terminal {
 public:
  /// Opens the terminal (standard input and output when both are one, else
  /// /dev/tty) and sets it up. Returns null with `error` set when there is
  /// no terminal. `mode` says whether to find out if the terminal shows
  /// pictures (the queries go out with the first screen), to take a protocol
  /// as given, or to stay in cells. Without colours (`colours`, NO_COLOR)
  /// the terminal is not asked for pictures either.
  static std::unique_ptr<TtyTerminal> Open(std::string* error,
                                           GraphicsMode mode = GraphicsMode::kAuto,
                                           const ColourRequest& colours = {});
  /// Hands the terminal back as it was found, the cursor at the start of
  /// the line below the last output.
  ~TtyTerminal() override;

  void WriteInline(const uint8_t* bytes, size_t count, uint8_t attr) override;
  void WriteInlineGlyphs(const uint8_t* bytes, size_t count, uint8_t attr) override;
  void TakeOver(const Screen& screen) override;
  void Present(const Screen& screen) override;
  std::optional<Key> ReadKey(const Screen& screen) override;
  void ShowPage(const Page* page) override;
  WindowCells Window() const override { return {window_columns_, window_rows_}; }
  bool KeyWaiting() override;
  void ClearBreak() override;
  void DiscardInput() override;
  bool PanView(Pan pan) override { return painter_.PanView(pan); }
  const volatile sig_atomic_t* BreakFlag() const override;
  void SetLook(const CodePage& page, bool ice) override {
    painter_.SetLook(page, ice);
    page_painter_.SetLook(page, ice);
    look_page_ = &page;
    look_ice_ = ice;
    if (picture_) picture_->SetLook(page, ice);
  }

  /// Where the pictures come from when the terminal shows them; without
  /// one, cells.
  void UsePictures(PictureSource* source) { pictures_ = source; }
  /// Shows `screen` (when given) a last time and restores the terminal;
  /// later calls do nothing. The warnings written on standard error while
  /// opening are written there again when the screen has since taken the
  /// terminal over and standard error is a terminal: the clear wiped them.
  void Close(const Screen* screen);

  /// How the screen is shown: nothing yet while the terminal's answers are
  /// awaited (cells meanwhile), then cells or a picture protocol for the
  /// rest of the run.
  std::optional<GraphicsChoice> graphics() const { return probe_.choice(); }
  /// For a protocol forced (kitty or sixel), once closed: why no picture was
  /// shown ("the terminal did not answer the kitty graphics query"), or ""
  /// when one was, as far as the terminal's answers tell.
  std::string WhyNoPicture() const;
  /// The window in pixels (the terminal's own size, else what it answered),
  /// and one cell's; unknown as 0 x 0.
  PixelSize window_pixels() const;
  PixelSize cell_pixels() const;

 private:
  TtyTerminal(int in_fd, int out_fd, bool own_fd, const termios& saved, const TerminalCaps& caps,
              KeyStrings keys, GraphicsMode mode, const GraphicsEnvironment& env);
  static int64_t NowMs();
  // Brings the terminal up to date; `progress`: a repaint during a long draw.
  void Show(const Screen& screen, bool progress);
  // Shows the screen as the picture when the terminal takes one and it
  // fits; false when cells are to be painted.
  bool PaintPicture(const Screen& screen, bool progress);
  // Whether the terminal has said that it shows pictures of the protocol
  // in use: its answers chose it, or confirm the one forced.
  bool PictureConfirmed() const;
  // The window row just below the picture.
  int RowBelowPicture() const;
  void Flush();
  void UpdateWindowSize();
  /// What the signal handlers write when the program stops or ends.
  void UpdateRestoreText();
  void HandleSignals();
  /// A reply the key decoder set aside, for the graphics probe.
  void TakeReply(const uint8_t* bytes, size_t count, int64_t now);
  /// Reads what the terminal still owes, for at most the probe's end wait,
  /// so that no answer reaches the shell.
  void AwaitAnswers();
  // One cell drawn inline as its glyph, whatever the byte.
  void InlineGlyph(uint8_t byte, uint8_t attr);

  int in_fd_;
  int out_fd_;
  // The terminal opened anew for writing, non-blocking, so that the writer
  // knows after each write where the terminal's parser is (out_fd_ when it
  // cannot be opened).
  int write_fd_;
  OutputState output_;
  bool cut_set_ = false;  // an ending is set for the handlers
  bool own_fd_;
  termios saved_;
  Painter painter_;
  KeyReader reader_;
  bool taken_ = false;
  bool closed_ = false;
  bool lost_ = false;
  GraphicsProbe probe_;
  PixelSize ioctl_pixels_;  // the window's pixels as TIOCGWINSZ gives them
  int window_columns_ = kColumns;  // the window's size in cells
  int window_rows_ = kRows;
  bool inline_bell_ = false;
  int inline_attr_ = -1;
  int inline_column_ = 1;
  std::vector<std::string> warnings_;  // each a line, its end included
  std::string out_;
  GraphicsMode graphics_mode_;
  PictureSource* pictures_ = nullptr;
  std::optional<PicturePainter> picture_;
  const CodePage* look_page_ = &Cp437();  // the look SetLook() gave last
  bool look_ice_ = false;
  bool in_picture_ = false;  // the last paint showed the picture
  bool picture_painted_ = false;  // ... and some paint did
  uint64_t picture_bells_ = 0;    // the bells a picture standing alone has rung
  PixelSize too_small_;           // a window the picture did not fit, in pixels
  bool multiplexer_ = false;      // inside tmux or screen
  // The page shown in place of the screen, when one is.
  const Page* page_ = nullptr;
  PagePainter page_painter_{painter_.caps()};
  bool page_resized_ = false;  // read as the key kWindowChanged
  bool paged_ = false;  // a page has been shown: the screen is no more
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_TTY_TERMINAL_H_

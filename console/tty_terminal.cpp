#include "console/tty_terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/glyphs.h"
#include "console/terminfo_caps.h"
#include "console/tty_signals.h"

namespace mview {
namespace {

bool EnvSet(const char* name) { return std::getenv(name) != nullptr; }

// What the process's surroundings say about pictures, before any query.
GraphicsEnvironment Surroundings(int out_fd) {
  GraphicsEnvironment env;
  if (const char* term = std::getenv("TERM")) env.term = term;
  env.tmux = EnvSet("TMUX");
  env.screen = EnvSet("STY");
  const char* no_color = std::getenv("NO_COLOR");
  env.no_color = no_color != nullptr && no_color[0] != '\0';
  // Only a virtual console has a keyboard type.
  char keyboard = 0;
  env.virtual_console = ioctl(out_fd, KDGKBTYPE, &keyboard) == 0;
  env.stdout_terminal = isatty(1) != 0;
  return env;
}

// The terminal on `fd` opened anew, for writing without blocking: a file
// description of its own, so that the flag never reaches the shell's. -1
// when it cannot be.
int OpenNonBlocking(int fd) {
  struct stat was {};
  if (fstat(fd, &was) != 0) return -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const char* name = ttyname(fd);
  for (const char* candidate : {name, static_cast<const char*>(path)}) {
    if (candidate == nullptr) continue;
    int reopened = open(candidate, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reopened < 0) continue;
    struct stat now {};
    if (fstat(reopened, &now) == 0 && S_ISCHR(now.st_mode) && now.st_rdev == was.st_rdev) {
      return reopened;
    }
    close(reopened);
  }
  return -1;
}

}  // namespace

int64_t TtyTerminal::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string* error, GraphicsMode mode,
                                               const ColourRequest& colours) {
  int in_fd = 0, out_fd = 1;
  bool own = false;
  if (!isatty(0) || !isatty(1)) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *error = "no terminal to show the screen on";
      return nullptr;
    }
    in_fd = out_fd = fd;
    own = true;
  }
  termios saved;
  if (tcgetattr(in_fd, &saved) != 0) {
    if (own) close(in_fd);
    *error = "cannot read the terminal's settings";
    return nullptr;
  }

  GraphicsEnvironment env = Surroundings(out_fd);
  using When = ColourRequest::When;
  env.no_color = colours.when == When::kNever || (colours.when == When::kAuto && env.no_color);
  std::optional<TerminalDescription> description = DescribeTerminal(out_fd, error, env.no_color);
  if (!description) {
    if (own) close(in_fd);
    return nullptr;
  }
  if (colours.depth && !env.no_color) description->caps.colours = *colours.depth;
  for (const std::string& warning : description->warnings) std::fputs(warning.c_str(), stderr);

  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(
      in_fd, out_fd, own, saved, description->caps, std::move(description->keys), mode, env));
  terminal->warnings_ = std::move(description->warnings);
  return terminal;
}
TtyTerminal::TtyTerminal(int in_fd, int out_fd, bool own_fd, const termios& saved,
                         const TerminalCaps& caps, KeyStrings keys, GraphicsMode mode,
                         const GraphicsEnvironment& env)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      write_fd_(OpenNonBlocking(out_fd)),
      output_(caps.utf8),
      own_fd_(own_fd),
      saved_(saved),
      painter_(caps),
      reader_(std::move(keys), caps.utf8),
      probe_(mode, env),
      graphics_mode_(mode),
      multiplexer_(env.tmux || env.screen || env.term.rfind("screen", 0) == 0 ||
                   env.term.rfind("tmux", 0) == 0) {
  termios raw = saved;
  // Keys arrive one at a time, unechoed and untranslated: no CR to LF (Enter
  // stays 13), no flow control (Ctrl-S and Ctrl-Q are keys), no literal-next.
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // Output goes out as written: LF moves down without returning.
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  // ISIG stays on: Ctrl-C is the break key and Ctrl-Z suspends.
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);
  // A read never waits: poll does. What poll saw may be gone by the read
  // (Ctrl-C and Ctrl-Z flush the input), and a read that waited would hold
  // the program past the break or the resume's repaint.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;

  if (write_fd_ < 0) write_fd_ = out_fd_;
  UpdateRestoreText();
  ActivateTerminalSignals(in_fd_, write_fd_, saved, raw);
  tcsetattr(in_fd_, TCSANOW, &raw);
  UpdateWindowSize();
}

TtyTerminal::~TtyTerminal() { Close(nullptr); }

void TtyTerminal::Close(const Screen* screen) {
  if (closed_) return;
  closed_ = true;
  painter_.PanView(Pan::kOff);
  if (!lost_ && screen != nullptr) {
    const Screen& shown = *screen;
    if (taken_ && paged_) {
      // The last page painted stays; the shell's prompt takes its bottom
      // row.
      out_ += painter_.caps().cursor_to(window_rows_ - 1, 0);
      out_ += "\x1b[K";
    } else if (taken_) {
      // The last picture, without the cursor; or the last cells (a picture
      // that came with this paint is then made the last one).
      if (!(in_picture_ && picture_->Finish(shown, NowMs(), out_))) {
        Show(shown, false);
        if (in_picture_ && !picture_->Finish(shown, NowMs(), out_)) Show(shown, false);
      }
      const int cells_row = painter_.WindowRow(shown.cursor_row());
      if (in_picture_ && (PictureConfirmed() || RowBelowPicture() > cells_row + 1)) {
        // The picture stays; the shell's prompt goes below it (and below
        // the cells under a picture that may not show).
        out_ += painter_.caps().cursor_to(RowBelowPicture(), 0);
      } else {
        // Leave the cursor at the start of the line below the last output.
        out_ += painter_.caps().cursor_to(cells_row, 0);
        if (shown.cursor_column() != 1) out_ += "\r\n";
      }
    } else {
      Present(shown);
      if (inline_column_ != 1) out_ += "\r\n";
    }
  }
  if (!lost_) {
    out_ += painter_.caps().reset_attributes;
    out_ += painter_.caps().show_cursor;
    Flush();
    AwaitAnswers();
  }
  tcsetattr(in_fd_, TCSADRAIN, &saved_);
  DeactivateTerminalSignals();
  if (write_fd_ != out_fd_) close(write_fd_);
  if (own_fd_) close(in_fd_);
  // Written before the first clear, the warnings were wiped by it; on a
  // terminal they are said again below the last screen. (Standard error
  // to a file or a pipe kept them.)
  if (taken_ && !lost_ && isatty(2)) {
    for (const std::string& warning : warnings_) std::fputs(warning.c_str(), stderr);
    std::fflush(stderr);
  }
}

const volatile sig_atomic_t* TtyTerminal::BreakFlag() const { return BreakSignalFlag(); }

void TtyTerminal::WriteInline(const uint8_t* bytes, size_t count, uint8_t attr) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    switch (b) {
      case 7:
        inline_bell_ = true;
        continue;
      case 8:
        out_ += '\b';
        if (inline_column_ > 1) --inline_column_;
        continue;
      case 10:
        out_ += '\n';
        continue;
      case 13:
        out_ += '\r';
        inline_column_ = 1;
        continue;
      default:
        InlineGlyph(b, attr);
    }
  }
}

void TtyTerminal::WriteInlineGlyphs(const uint8_t* bytes, size_t count, uint8_t attr) {
  for (size_t i = 0; i < count; ++i) InlineGlyph(bytes[i], attr);
}

void TtyTerminal::InlineGlyph(uint8_t byte, uint8_t attr) {
  out_ += AttributeChange(inline_attr_, attr, painter_.caps().colours);
  inline_attr_ = attr;
  out_ += GlyphBytes(byte, painter_.caps().utf8);
  if (inline_column_ < kColumns) {
    ++inline_column_;
  } else {
    // The PC screen wraps here; the window may be wider.
    out_ += "\r\n";
    inline_column_ = 1;
  }
}

void TtyTerminal::TakeOver(const Screen& screen) {
  if (inline_attr_ >= 0) out_ += painter_.caps().reset_attributes;
  taken_ = true;
  painter_.Invalidate();
  painter_.SkipBells(screen.bells());
  picture_bells_ = screen.bells();
  UpdateRestoreText();
}

void TtyTerminal::UpdateRestoreText() {
  std::string text = painter_.caps().reset_attributes;
  text += painter_.caps().show_cursor;
  // Once the screen has taken over, a stop or an end leaves the cursor below it.
  if (taken_ && paged_) {
    text += painter_.caps().cursor_to(window_rows_ - 1, 0);
    text += "\r\n";
  } else if (taken_ && in_picture_) {
    text += painter_.caps().cursor_to(RowBelowPicture(), 0);
  } else if (taken_) {
    text += painter_.caps().cursor_to(painter_.view_rows() - 1, 0);
    text += "\r\n";
  }
  SetRestoreText(text);
}

void TtyTerminal::Present(const Screen& screen) {
  // A long drawing presents now and then without reading keys: a resume or
  // a resize since is taken here too, so that the screen is painted anew.
  HandleSignals();
  Show(screen, true);
}

int TtyTerminal::RowBelowPicture() const { return PicturePainter::RowBelow(cell_pixels().height); }

bool TtyTerminal::PaintPicture(const Screen& screen, bool progress) {
  const std::optional<GraphicsChoice> choice = graphics();
  if (!choice || *choice == GraphicsChoice::kCells || pictures_ == nullptr) return false;
  if (!picture_) {
    picture_.emplace(*choice == GraphicsChoice::kKitty ? PicturePainter::Protocol::kKitty
                                                       : PicturePainter::Protocol::kSixel,
                     pictures_);
    picture_->SetLook(*look_page_, look_ice_);
  }
  const PixelSize window = window_pixels();
  // A forced protocol on a terminal that does not tell its pixels: the
  // user said it shows the picture.
  const bool fits =
      window.known()
          ? PictureFits(PixelSize{PicturePainter::PictureWidth(pictures_), PicturePainter::kHeight},
                        window, window_rows_)
          : graphics_mode_ != GraphicsMode::kAuto;
  if (!fits) too_small_ = window;
  const bool was = in_picture_;
  picture_->set_alone(PictureConfirmed());
  in_picture_ = picture_->Paint(screen, fits, progress, NowMs(), out_);
  picture_painted_ = picture_painted_ || in_picture_;
  // Bells: the cells ring them, unless the picture stands alone.
  if (in_picture_ && PictureConfirmed()) {
    if (screen.bells() != picture_bells_) out_ += '\a';
    painter_.SkipBells(screen.bells());
  }
  picture_bells_ = screen.bells();
  if (was != in_picture_) UpdateRestoreText();
  return in_picture_;
}

bool TtyTerminal::KeyWaiting() {
  if (reader_.HasPending()) return true;
  pollfd p{in_fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void TtyTerminal::ClearBreak() { ClearBreakSignal(); }

void TtyTerminal::ShowPage(const Page* page) {
  page_ = page;
  paged_ = paged_ || page != nullptr;
  page_painter_.Invalidate();
  UpdateRestoreText();
}

void TtyTerminal::Show(const Screen& screen, bool progress) {
  if (taken_ && paged_) {
    if (page_ != nullptr) page_painter_.Paint(*page_, out_);
  } else if (taken_) {
    // The queries go out with the first screen, in cells, just before it:
    // that paint clears the window, so even a terminal that printed a query
    // it did not know shows nothing of it.
    if (probe_.asks()) out_ += probe_.TakeQueries(NowMs());
    // A terminal that has said it shows pictures gets the picture alone;
    // else the cells always, and the picture over them, so that a terminal
    // that shows no picture, though one was forced, still shows the
    // screen. A clear of the cells takes the picture with it.
    const bool was = in_picture_;
    if (PictureConfirmed() && graphics() != GraphicsChoice::kCells && pictures_ != nullptr) {
      if (!PaintPicture(screen, progress)) {
        if (was) painter_.Invalidate();  // cells again: from a cleared window
        painter_.Paint(screen, out_);
      }
      Flush();
      return;
    }
    if (picture_ && painter_.repaints_all()) picture_->Invalidate();
    painter_.Paint(screen, out_);
    const size_t before = out_.size();
    if (PaintPicture(screen, progress)) {
      if (out_.size() != before) painter_.ForgetCursor();
    } else if (was) {
      // The picture taken away: the cells again, from a cleared window.
      painter_.Invalidate();
      painter_.Paint(screen, out_);
    }
  } else if (inline_bell_) {
    out_ += '\a';
    inline_bell_ = false;
  }
  Flush();
}

void TtyTerminal::Flush() {
  size_t done = 0;
  while (done < out_.size() && !lost_) {
    // Each write and what it leaves the terminal inside go together: no
    // handler runs between them (the writes never block; poll waits).
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    std::string ending;
    size_t sent = 0;
    if (TakeOutputCut(&ending, &sent)) {
      // A stop ended the output where it was: the rest is not sent (the
      // resume paints anew), only what of the ending the stop could not.
      output_.Advance(std::string_view(ending).substr(0, sent));
      out_ = ending.substr(sent);
      done = 0;
      cut_set_ = false;
      sigprocmask(SIG_SETMASK, &old, nullptr);
      continue;
    }
    ssize_t n = write(write_fd_, out_.data() + done, out_.size() - done);
    const int write_errno = errno;
    if (n > 0) {
      const std::string_view rest(out_.data() + done, out_.size() - done);
      output_.Advance(rest.substr(0, static_cast<size_t>(n)));
      done += static_cast<size_t>(n);
      const bool ground = output_.ground();
      if (!ground || cut_set_) {
        SetCutText(ground ? std::string() : output_.Ending(rest.substr(static_cast<size_t>(n))));
        cut_set_ = !ground;
      }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (n > 0 || (n < 0 && write_errno == EINTR)) continue;
    if (n < 0 && write_errno == EAGAIN) {
      pollfd p{write_fd_, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    lost_ = true;
  }
  out_.clear();
}

void TtyTerminal::UpdateWindowSize() {
  winsize ws;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    painter_.Resize(ws.ws_col, ws.ws_row);
    window_columns_ = ws.ws_col;
    window_rows_ = ws.ws_row;
    ioctl_pixels_ = PixelSize{ws.ws_xpixel, ws.ws_ypixel};
  }
  UpdateRestoreText();
}

void TtyTerminal::HandleSignals() {
  const SignalEvents events = TakeSignalEvents();
  // A resize, or a resume after the terminal was used by others: paint anew.
  // A new size paints anew (the painter knows when the size changed). So
  // do several resizes at once even back to the same size, since the
  // terminal may have lost cells at a size between; one that leaves the
  // size as it was costs nothing. A resume always paints anew, since others
  // have written on the terminal.
  if (events.resizes > 0) {
    const bool several = events.resizes > 1;
    const PixelSize pixels = window_pixels();
    const int rows = window_rows_, columns = window_columns_;
    UpdateWindowSize();
    if (several) painter_.Invalidate();
    if (page_ != nullptr && (rows != window_rows_ || columns != window_columns_)) {
      page_resized_ = true;
    }
    if (picture_ && (several || !(pixels == window_pixels()) || rows != window_rows_ ||
                     columns != window_columns_)) {
      picture_->Invalidate();
    }
  }
  if (events.resumed) {
    UpdateWindowSize();
    painter_.Invalidate();
    page_painter_.Invalidate();
    if (picture_) picture_->Invalidate();
  }
}

bool TtyTerminal::PictureConfirmed() const {
  if (graphics_mode_ == GraphicsMode::kAuto) return true;  // the answers chose it
  const GraphicsAnswers& answers = probe_.answers();
  if (multiplexer_ || (answers.version && answers.version_text.find("tmux") != std::string::npos)) {
    return false;
  }
  return graphics_mode_ == GraphicsMode::kKitty ? answers.kitty_ok : answers.da1_sixel;
}

std::string TtyTerminal::WhyNoPicture() const {
  const bool kitty = graphics_mode_ == GraphicsMode::kKitty;
  if (!kitty && graphics_mode_ != GraphicsMode::kSixel) return "";
  // Shown, as the answers tell: kitty answered its query, or the device
  // attributes list sixel graphics.
  const GraphicsAnswers& answers = probe_.answers();
  const bool tmux_answered = answers.version && (answers.version_text.find("tmux") !=
                                                 std::string::npos);
  if (picture_painted_ && !tmux_answered && (kitty ? answers.kitty_ok : answers.da1_sixel)) {
    return "";
  }
  if (multiplexer_ || tmux_answered) {
    return "a terminal multiplexer (tmux or screen) stands between mview and the terminal, and "
           "passes no pictures through";
  }
  if (picture_ && picture_->broken()) {
    const std::string why = pictures_ != nullptr ? pictures_->WhyNone() : "";
    return why.empty() ? "the picture could not be drawn" : why;
  }
  if (!picture_painted_ && too_small_.known()) {
    return "the window is " + std::to_string(too_small_.width) + " x " +
           std::to_string(too_small_.height) + " pixels, smaller than the picture's " +
           std::to_string(PicturePainter::PictureWidth(pictures_)) + " x " +
           std::to_string(PicturePainter::kHeight) + " with a text row below it";
  }
  if (!answers.da1) return "no answer from the terminal to its queries";
  return kitty ? "the terminal did not answer the kitty graphics query, so it shows no kitty "
                 "pictures"
               : "the terminal does not list sixel graphics among its device attributes";
}

PixelSize TtyTerminal::window_pixels() const {
  return WindowPixels(ioctl_pixels_, window_columns_, window_rows_, probe_.answers());
}

PixelSize TtyTerminal::cell_pixels() const {
  PixelSize window = window_pixels();
  if (window.known()) {
    return PixelSize{window.width / window_columns_, window.height / window_rows_};
  }
  return probe_.answers().cell;
}

}  // namespace mview

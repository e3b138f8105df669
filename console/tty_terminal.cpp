#include "console/tty_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
// terminfo, without curses' screen handling
#include <curses.h>
#include <term.h>
#include <termcap.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/glyphs.h"

// term.h defines macros named after capabilities; none may leak into ours.
#undef clear
#undef lines
#undef columns

namespace mview {
namespace {

constexpr int kEscWaitMs = 40;
// How long the rest of a reply from the terminal is waited for: a string
// without its end by then is dropped.
constexpr int64_t kReplyWaitMs = 1000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

// Sets the text the handlers write when the program stops or ends.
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

// What tputs() writes, gathered: the capability with its padding done as
// the terminal's entry asks (no "$<...>" is ever sent as text).
std::string* g_tputs_sink = nullptr;

int GatherChar(int c) {
  g_tputs_sink->push_back(static_cast<char>(c));
  return c;
}

std::string Padded(const char* capability) {
  std::string out;
  // A speed of 0 asks for no delay but the mandatory ones: pseudo-terminals
  // and emulators need no padding characters.
  ospeed = 0;
  g_tputs_sink = &out;
  tputs(capability, 1, GatherChar);
  g_tputs_sink = nullptr;
  return out;
}

// The capability's raw string (key strings, and cup before tparm).
std::string RawCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  // terminfo's "not a string capability" is the pointer value -1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

// A capability to send, its padding done.
std::string Capability(const char* name) {
  std::string raw = RawCapability(name);
  return raw.empty() ? raw : Padded(raw.c_str());
}

KeyStrings TerminfoKeys() {
  static const std::pair<const char*, uint8_t> kNames[] = {{"kcuu1", scan::kUp},
                                                           {"kcud1", scan::kDown},
                                                           {"kcub1", scan::kLeft},
                                                           {"kcuf1", scan::kRight},
                                                           {"khome", scan::kHome},
                                                           {"kend", scan::kEnd},
                                                           {"kpp", scan::kPgUp},
                                                           {"knp", scan::kPgDn},
                                                           {"kich1", scan::kInsert},
                                                           {"kdch1", scan::kDelete},
                                                           {"kf1", 59},
                                                           {"kf2", 60},
                                                           {"kf3", 61},
                                                           {"kf4", 62},
                                                           {"kf5", 63},
                                                           {"kf6", 64},
                                                           {"kf7", 65},
                                                           {"kf8", 66},
                                                           {"kf9", 67},
                                                           {"kf10", 68},
                                                           {"kf11", scan::kF11},
                                                           {"kf12", scan::kF12}};
  KeyStrings keys;
  for (const auto& [name, code] : kNames) {
    std::string value = RawCapability(name);
    if (value.size() >= 2 && value[0] == '\x1b') keys.emplace_back(value, code);
  }
  return keys;
}

}  // namespace

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string* error, GraphicsMode mode) {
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

  TerminalCaps caps;
  int setup_error = 0;
  bool have_terminfo = setupterm(nullptr, out_fd, &setup_error) == OK;
  // The terminal's type as a message may show it: no control bytes.
  std::string term;
  if (const char* t = std::getenv("TERM")) {
    for (const char* c = t; *c != '\0'; ++c) {
      auto b = static_cast<unsigned char>(*c);
      term += b < 0x20 || b >= 0x7F ? '?' : static_cast<char>(b);
    }
  }
  int colours = 8;
  if (have_terminfo) {
    colours = tigetnum(const_cast<char*>("colors"));
    std::string cup = RawCapability("cup");
    if (cup.empty() || tigetflag(const_cast<char*>("hc")) > 0) {
      if (own) close(in_fd);
      *error = "this terminal (TERM=" + term +
               ") cannot place the cursor, so it cannot show the 80 x 25 screen; run mview in a "
               "terminal that can, or set TERM to the terminal's type (for example "
               "TERM=xterm-256color)";
      return nullptr;
    }
    caps.cursor_to = [cup](int row, int column) {
      return Padded(tparm(cup.c_str(), row, column, 0, 0, 0, 0, 0, 0, 0));
    };
    if (std::string s = Capability("clear"); !s.empty()) caps.clear = s;
    if (std::string s = Capability("civis"); !s.empty()) caps.hide_cursor = s;
    if (std::string s = Capability("cnorm"); !s.empty()) caps.show_cursor = s;
    if (std::string s = Capability("sgr0"); !s.empty()) caps.reset_attributes = s;
    caps.erases_in_background = tigetflag(const_cast<char*>("bce")) > 0;
  }
  // Direct colour where terminfo says so (RGB) or the terminal announces it.
  const char* colorterm = std::getenv("COLORTERM");
  bool direct = (have_terminfo && tigetflag(const_cast<char*>("RGB")) > 0) ||
                (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                          std::strcmp(colorterm, "24bit") == 0));
  caps.colours = direct && colours >= 8 ? ColourMode::kDirect
                 : colours >= 16        ? ColourMode::kSixteen
                 : colours >= 8         ? ColourMode::kEight
                                        : ColourMode::kMonochrome;
  // NO_COLOR (set and not empty) asks for output without colour.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') caps.colours = ColourMode::kMonochrome;
  std::vector<std::string> warnings;
  if (!have_terminfo) {
    warnings.push_back("mview: the terminal type " +
                       (term.empty() ? std::string("(TERM is not set)") : "'" + term + "'") +
                       " is not known to terminfo; drawing with standard ECMA-48 sequences\n");
  }
  for (const std::string& warning : warnings) std::fputs(warning.c_str(), stderr);
  const char* codeset = nl_langinfo(CODESET);
  caps.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  KeyStrings keys = have_terminfo ? TerminfoKeys() : KeyStrings{};

  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(
      in_fd, out_fd, own, saved, caps, std::move(keys), mode, Surroundings(out_fd)));
  terminal->warnings_ = std::move(warnings);
  return terminal;
}

TtyTerminal::TtyTerminal(int in_fd, int out_fd, bool own_fd, const termios& saved,
                         const TerminalCaps& caps, KeyStrings keys, GraphicsMode mode,
                         const GraphicsEnvironment& env)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      own_fd_(own_fd),
      saved_(saved),
      painter_(caps),
      keys_(std::move(keys)),
      probe_(mode, env),
      graphics_mode_(mode) {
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

  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  g_tty_in = in_fd_;
  g_tty_out = out_fd_;
  g_saved = saved;
  g_raw = raw;
  g_break = 0;
  g_winch = 0;
  g_resumed = 0;
  UpdateRestoreText();
  g_active = 1;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }
  UseSignalStack();
  for (const HandledSignal& s : kHandledSignals) InstallHandler(s.number, s.handler);
  signal(SIGPIPE, SIG_IGN);
  tcsetattr(in_fd_, TCSANOW, &raw);
  UpdateWindowSize();
}

TtyTerminal::~TtyTerminal() { Close(nullptr); }

void TtyTerminal::Close(const Screen* screen) {
  if (closed_) return;
  closed_ = true;
  if (!lost_ && screen != nullptr) {
    const Screen& shown = *screen;
    if (taken_) {
      // The last picture, without the cursor; or the last cells (a picture
      // that came with this paint is then made the last one).
      if (!(in_picture_ && picture_->Finish(shown, NowMs(), out_))) {
        Show(shown, false);
        if (in_picture_ && !picture_->Finish(shown, NowMs(), out_)) Show(shown, false);
      }
      if (in_picture_) {
        // The picture stays; the shell's prompt goes below it.
        out_ += painter_.caps().cursor_to(RowBelowPicture(), 0);
      } else {
        // Leave the cursor at the start of the line below the last output.
        int row = painter_.WindowRow(shown.cursor_row());
        out_ += painter_.caps().cursor_to(row, 0);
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
  g_active = 0;
  for (const HandledSignal& s : kHandledSignals) signal(s.number, SIG_DFL);
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (own_fd_) close(in_fd_);
  // Written before the first clear, the warnings were wiped by it; on a
  // terminal they are said again below the last screen. (Standard error
  // to a file or a pipe kept them.)
  if (taken_ && !lost_ && isatty(2)) {
    for (const std::string& warning : warnings_) std::fputs(warning.c_str(), stderr);
    std::fflush(stderr);
  }
}

const volatile sig_atomic_t* TtyTerminal::BreakFlag() const { return &g_break; }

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
  if (taken_ && in_picture_) {
    text += painter_.caps().cursor_to(RowBelowPicture(), 0);
  } else if (taken_) {
    text += painter_.caps().cursor_to(painter_.view_rows() - 1, 0);
    text += "\r\n";
  }
  SetRestoreText(text);
}

void TtyTerminal::Present(const Screen& screen) { Show(screen, true); }

int TtyTerminal::RowBelowPicture() const { return PicturePainter::RowBelow(cell_pixels().height); }

bool TtyTerminal::PaintPicture(const Screen& screen, bool progress) {
  const std::optional<GraphicsChoice> choice = graphics();
  if (!choice || *choice == GraphicsChoice::kCells || pictures_ == nullptr) return false;
  if (!picture_) {
    picture_.emplace(*choice == GraphicsChoice::kKitty ? PicturePainter::Protocol::kKitty
                                                       : PicturePainter::Protocol::kSixel,
                     pictures_);
  }
  const PixelSize window = window_pixels();
  // A forced protocol on a terminal that does not tell its pixels: the
  // user said it shows the picture.
  const bool fits =
      window.known()
          ? PictureFits(PixelSize{PicturePainter::kWidth, PicturePainter::kHeight}, window,
                        window_rows_)
          : graphics_mode_ != GraphicsMode::kAuto;
  const bool was = in_picture_;
  in_picture_ = picture_->Paint(screen, fits, progress, NowMs(), out_);
  if (in_picture_) {
    if (screen.bells() != picture_bells_) out_ += '\a';
    picture_bells_ = screen.bells();
    painter_.SkipBells(picture_bells_);
  } else {
    picture_bells_ = screen.bells();
    // Cells again: from a cleared window.
    if (was) painter_.Invalidate();
  }
  if (was != in_picture_) UpdateRestoreText();
  return in_picture_;
}

void TtyTerminal::Show(const Screen& screen, bool progress) {
  if (taken_) {
    // The queries go out with the first screen, in cells, just before it:
    // that paint clears the window, so even a terminal that printed a query
    // it did not know shows nothing of it.
    if (probe_.asks()) out_ += probe_.TakeQueries(NowMs());
    if (!PaintPicture(screen, progress)) painter_.Paint(screen, out_);
  } else if (inline_bell_) {
    out_ += '\a';
    inline_bell_ = false;
  }
  Flush();
}

void TtyTerminal::Flush() {
  size_t done = 0;
  while (done < out_.size() && !lost_) {
    ssize_t n = write(out_fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      lost_ = true;
    }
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
  if (g_pipe[0] >= 0) {
    char drain[64];
    while (read(g_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  // A resize, or a resume after the terminal was used by others: paint anew.
  // A new size paints anew (the painter knows when the size changed). So
  // do several resizes at once even back to the same size, since the
  // terminal may have lost cells at a size between; one that leaves the
  // size as it was costs nothing. A resume always paints anew, since others
  // have written on the terminal.
  if (g_winch) {
    const bool several = g_winch > 1;
    g_winch = 0;
    const PixelSize pixels = window_pixels();
    const int rows = window_rows_, columns = window_columns_;
    UpdateWindowSize();
    if (several) painter_.Invalidate();
    if (picture_ && (several || !(pixels == window_pixels()) || rows != window_rows_ ||
                     columns != window_columns_)) {
      picture_->Invalidate();
    }
  }
  if (g_resumed) {
    g_resumed = 0;
    UpdateWindowSize();
    painter_.Invalidate();
    if (picture_) picture_->Invalidate();
  }
}

std::optional<Key> TtyTerminal::ReadKey(const Screen& screen) {
  for (;;) {
    HandleSignals();
    if (g_break) return std::nullopt;
    if (lost_) throw TerminalLost{};
    int64_t now = NowMs();
    probe_.Tick(now);
    if (dropping_string_) {
      // The rest of a string too long to wait for goes too, while replies
      // may come.
      bool ended = false;
      size_t rest = StringRest(input_.data(), input_.size(), &ended);
      input_.erase(input_.begin(), input_.begin() + static_cast<long>(rest));
      if (ended || !probe_.RepliesExpected(now)) dropping_string_ = false;
    }
    if (!input_.empty() && !dropping_string_) {
      Decoded d = DecodeKey(input_.data(), input_.size(), keys_, esc_waited_, painter_.caps().utf8,
                            probe_.RepliesExpected(now));
      if (d.kind != Decoded::kNeedMore) {
        if (d.kind == Decoded::kIgnored) TakeReply(input_.data(), d.used, now);
        if (d.cut_off) dropping_string_ = true;
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(d.used));
        esc_waited_ = false;
        wait_since_ = -1;
        if (d.kind == Decoded::kKey) return d.key;
        continue;
      }
      if (wait_since_ < 0 || d.reply != reply_wait_) wait_since_ = now;
      reply_wait_ = d.reply;
    }
    Show(screen, false);
    if (lost_) throw TerminalLost{};
    // The wait: for a key, the rest of a sequence or reply, or the probe.
    int64_t timeout = -1;
    if (!input_.empty() && !dropping_string_) {
      timeout = std::max<int64_t>(wait_since_ + (reply_wait_ ? kReplyWaitMs : kEscWaitMs) - now, 0);
    }
    int64_t due = probe_.MsUntilDue(now);
    if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    // The next blink phase of a sixel picture.
    due = in_picture_ ? picture_->MsUntilDue(now) : -1;
    if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    int ready = poll(fds, g_pipe[0] >= 0 ? 2 : 1, static_cast<int>(timeout));
    if (ready < 0) {
      if (errno == EINTR) continue;
      lost_ = true;
      continue;
    }
    if (ready == 0) {
      // Only the wait for the rest of what is there running out makes it
      // final (a lone ESC, a reply dropped), not another time-out.
      now = NowMs();
      if (!input_.empty() && !dropping_string_ &&
          now - wait_since_ >= (reply_wait_ ? kReplyWaitMs : kEscWaitMs)) {
        esc_waited_ = true;
      }
      continue;
    }
    if (fds[0].revents & POLLIN) {
      // Nothing to read without a hang-up: the input was flushed since poll.
      const bool hung_up = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
      int available = 0;
      if (!hung_up && ioctl(in_fd_, FIONREAD, &available) == 0 && available == 0) continue;
      uint8_t buffer[256];
      ssize_t n = read(in_fd_, buffer, sizeof buffer);
      if (n == 0 && !hung_up && available > 0) continue;  // flushed just now
      if (n > 0) {
        input_.insert(input_.end(), buffer, buffer + n);
        // More of a key sequence: its wait starts again, as each byte of it
        // may come up to the ESC wait after the last. A reply's wait counts
        // from its start.
        if (!reply_wait_) wait_since_ = -1;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        lost_ = true;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      lost_ = true;
    }
  }
}

void TtyTerminal::DiscardInput() {
  tcflush(in_fd_, TCIFLUSH);
  input_.clear();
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

void TtyTerminal::TakeReply(const uint8_t* bytes, size_t count, int64_t now) {
  probe_.OnReply(bytes, count, now);
}

void TtyTerminal::AwaitAnswers() {
  const int64_t until = NowMs() + GraphicsProbe::kEndWaitMs;
  while (probe_.outstanding()) {
    int64_t now = NowMs();
    if (now >= until) break;
    // What is there: replies for the probe, keys dropped (the program is
    // ending); a reply cut short waits for its rest within the time left.
    while (!input_.empty()) {
      Decoded d = DecodeKey(input_.data(), input_.size(), keys_, false, painter_.caps().utf8,
                            /*replies_expected=*/true);
      if (d.kind == Decoded::kNeedMore) break;
      if (d.kind == Decoded::kIgnored) probe_.OnReply(input_.data(), d.used, now);
      input_.erase(input_.begin(), input_.begin() + static_cast<long>(d.used));
    }
    if (!probe_.outstanding()) break;
    pollfd p{in_fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(until - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    int available = 0;
    if (ioctl(in_fd_, FIONREAD, &available) == 0 && available == 0) break;
    uint8_t buffer[256];
    ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    input_.insert(input_.end(), buffer, buffer + n);
  }
}

}  // namespace mview

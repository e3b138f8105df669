#include "tests/e2e/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "console/graphics_probe.h"

namespace mview {
namespace {

// The cell at column and row, both counted from 1.
VTermScreenCell CellAt(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* session = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_TITLE) session->OnTitle(value->string);
  if (prop == VTERM_PROP_CURSORVISIBLE) session->OnCursorVisible(value->boolean);
  return 1;
}

// What libvterm answers (its device attributes) goes back to the program, as
// a terminal's answers do.
void Answer(const char* bytes, size_t n, void* user) {
  static_cast<PtySession*>(user)->Answer(bytes, n);
}

const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, SetTermProp,
                                         nullptr, nullptr, nullptr, nullptr};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ANSI colour index to PC colour number.
constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A copy of the binary that "nobody" can run: the build may lie under a
// directory only root may enter.
class NobodyCopy {
 public:
  NobodyCopy() {
    char dir[] = "/tmp/mview-nobody-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/mview";
    std::ifstream in(MVIEW_BINARY, std::ios::binary);
    std::ofstream(path_, std::ios::binary) << in.rdbuf();
    chmod(path_.c_str(), 0755);
  }
  ~NobodyCopy() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

std::string NobodyBinary() {
  static const NobodyCopy copy;
  return copy.path();
}

}  // namespace

std::vector<std::string> ForeignControls(const std::string& raw) {
  std::vector<std::string> foreign;
  for (size_t i = 0; i < raw.size(); ++i) {
    auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1b) {
      static const std::string kQueries = GraphicsQueries();
      if (raw.compare(i, kQueries.size(), kQueries) == 0) {
        i += kQueries.size() - 1;
        continue;
      }
      if (raw.compare(i, 3, "\x1b(B") == 0) {
        i += 2;
        continue;
      }
      if (i + 1 >= raw.size() || raw[i + 1] != '[') {
        foreign.push_back(raw.substr(i, 4));
        continue;
      }
      size_t j = i + 2;
      while (j < raw.size() &&
             ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';' || raw[j] == '?')) {
        ++j;
      }
      std::string seq = raw.substr(i, j - i + 1);
      char final = j < raw.size() ? raw[j] : '\0';
      bool known = (final == 'H' || final == 'J' || final == 'K' || final == 'm') &&
                   seq.find('?') == std::string::npos;
      known = known || seq == "\x1b[?25h" || seq == "\x1b[?25l" || seq == "\x1b[?12l";
      if (!known) foreign.push_back(seq);
      i = j;
      continue;
    }
    if ((b < 0x20 && b != '\r' && b != '\n' && b != '\a' && b != '\b') || b == 0x7f) {
      foreign.push_back(std::string(1, static_cast<char>(b)));
    }
    if (b == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) < 0xA0) {
      foreign.push_back(raw.substr(i, 2));  // a C1 control in UTF-8
    }
  }
  return foreign;
}

void WriteFile(const std::string& dir, const std::string& name, const std::string& content) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PtySession::PtySession(const SessionOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.columns);
  ws.ws_xpixel = static_cast<unsigned short>(options.pixel_width);
  ws.ws_ypixel = static_cast<unsigned short>(options.pixel_height);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    throw std::runtime_error("openpty failed");
  }
  tcgetattr(slave, &before_);
  std::vector<std::string> argv_store = {!options.program.empty() ? options.program
                                         : options.as_nobody      ? NobodyBinary()
                                                                  : MVIEW_BINARY};
  argv_store.insert(argv_store.end(), options.args.begin(), options.args.end());
  int pid_pipe[2] = {-1, -1};
  if (options.job_control && pipe(pid_pipe) != 0) throw std::runtime_error("pipe");
  child_ = fork();
  if (child_ == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (!options.stdout_path.empty()) {
      int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      close(out);
    }
    if (!options.stderr_path.empty()) {
      int err = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(err);
    }
    if (options.stdin_data) {
      int in[2];
      if (pipe(in) != 0) _exit(122);
      const std::string& data = *options.stdin_data;
      if (write(in[1], data.data(), data.size()) != static_cast<ssize_t>(data.size())) _exit(123);
      close(in[1]);
      dup2(in[0], 0);
      close(in[0]);
    }
    if (options.stdin_fd >= 0 && dup2(options.stdin_fd, 0) != 0) _exit(124);
    if (options.stdin_writer >= 0) close(options.stdin_writer);
    if (options.stdin_closed) close(0);
    if (slave > 2) close(slave);
    close(master_);
    if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(121);
    if (chdir(options.cwd.c_str()) != 0) _exit(120);
    setenv("TERM", options.term.c_str(), 1);
    setenv("LC_ALL", options.locale.c_str(), 1);
    unsetenv("COLORTERM");
    for (const std::string& e : options.extra_env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (std::string& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (options.job_control) {
      // Be the shell: run the program as a foreground job of its own, so that
      // its process group is not orphaned and Ctrl-Z really stops it.
      signal(SIGTTOU, SIG_IGN);
      const int tty = isatty(0) ? 0 : isatty(1) ? 1 : 2;  // standard input may be a pipe
      pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(tty, getpid());
        signal(SIGTTOU, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
      }
      setpgid(job, job);
      tcsetpgrp(tty, job);
      ssize_t ignored = write(pid_pipe[1], &job, sizeof job);
      (void)ignored;
      int status = 0;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = child_;
  if (options.job_control) {
    close(pid_pipe[1]);
    if (read(pid_pipe[0], &pid_, sizeof pid_) != sizeof pid_) throw std::runtime_error("job pid");
    close(pid_pipe[0]);
  }
  close(slave);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  vt_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  if (options.answer) vterm_output_set_callback(vt_, mview::Answer, this);
  vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
  if (child_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void PtySession::Pump(int timeout_ms) {
  if (master_ < 0) {
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) {
    // Quiet: a sequence cut short stays cut short; decode what is held.
    if (!held_.empty()) vterm_input_write(vt_, held_.data(), held_.size());
    held_.clear();
    return;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    raw_.append(buffer, static_cast<size_t>(n));
    Decode(buffer, static_cast<size_t>(n));
  }
}

// libvterm 0.1.4 mishandles a UTF-8 sequence split between two writes (it
// can come out as an extra cell and scroll the screen), and a terminal's
// reads split wherever the kernel's buffer ends. So the incomplete sequence
// at the end of a read is held back until the rest of it comes.
void PtySession::Decode(const char* bytes, size_t n) {
  held_.append(bytes, n);
  size_t end = held_.size();
  size_t lead = end;
  for (int back = 1; back <= 3 && back <= static_cast<int>(end); ++back) {
    unsigned char c = static_cast<unsigned char>(held_[end - back]);
    if ((c & 0xC0) == 0x80) continue;
    int need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    if (need > back) lead = end - back;
    break;
  }
  vterm_input_write(vt_, held_.data(), lead);
  held_.erase(0, lead);
}

bool PtySession::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  long long deadline = NowMs() + timeout_ms;
  for (;;) {
    if (done()) return true;
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    Pump(static_cast<int>(left < 20 ? left : 20));
  }
}

bool PtySession::WaitForRow(int row, const std::string& text, int timeout_ms) {
  return WaitUntil([&] { return Row(row).rfind(text, 0) == 0; }, timeout_ms);
}

bool PtySession::WaitForText(const std::string& text, int timeout_ms) {
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeout_ms);
}

void PtySession::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      Pump(10);
    }
  }
}

void PtySession::Signal(int sig) { kill(pid_, sig); }

void PtySession::Answer(const char* bytes, size_t n) {
  if (master_ < 0) return;
  answers_.append(bytes, n);
  // The master is non-blocking; a pty takes a few answers whole.
  ssize_t ignored = write(master_, bytes, n);
  (void)ignored;
}

char PtySession::State() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

void PtySession::Feed(const std::string& bytes) { Decode(bytes.data(), bytes.size()); }

void PtySession::HangUp() {
  close(master_);
  master_ = -1;
}

void PtySession::Resize(int rows, int columns, int pixel_width, int pixel_height) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_xpixel = static_cast<unsigned short>(pixel_width);
  ws.ws_ypixel = static_cast<unsigned short>(pixel_height);
  ioctl(master_, TIOCSWINSZ, &ws);
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

int PtySession::WaitExit(int timeout_ms) {
  long long deadline = NowMs() + timeout_ms;
  while (!exited_) {
    int status = 0;
    pid_t r = waitpid(child_, &status, WNOHANG);
    if (r == child_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (NowMs() > deadline) return -1;
    Pump(10);
  }
  Pump(50);  // what it wrote last
  return status_;
}

std::string PtySession::Glyph(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  std::string out;
  if (cell.chars[0] == 0) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(out, cell.chars[i]);
  }
  return out;
}

std::string PtySession::Row(int row) const {
  std::string out;
  for (int c = 1; c <= columns_; ++c) out += Glyph(c, row);
  size_t end = out.find_last_not_of(' ');
  return end == std::string::npos ? "" : out.substr(0, end + 1);
}

std::string PtySession::Screen() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += Row(r) + "\n";
  return out;
}

int PtySession::Attribute(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
  int fg = cell.fg.indexed.idx, bg = cell.bg.indexed.idx;
  if (fg > 15 || bg > 7) return -1;
  int attr = kPc[fg & 7] | (fg & 8) | (kPc[bg] << 4);
  if (cell.attrs.blink) attr |= 0x80;
  return attr;
}

int PtySession::IceAttribute(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
  int fg = cell.fg.indexed.idx, bg = cell.bg.indexed.idx;
  if (fg > 15 || bg > 15 || cell.attrs.blink) return -1;
  return kPc[fg & 7] | (fg & 8) | (kPc[bg & 7] << 4) | (bg & 8 ? 0x80 : 0);
}

long PtySession::ForegroundRgb(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  if (!VTERM_COLOR_IS_RGB(&cell.fg) || VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return -1;
  return (cell.fg.rgb.red << 16) | (cell.fg.rgb.green << 8) | cell.fg.rgb.blue;
}

long PtySession::BackgroundRgb(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  if (!VTERM_COLOR_IS_RGB(&cell.bg) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
  return (cell.bg.rgb.red << 16) | (cell.bg.rgb.green << 8) | cell.bg.rgb.blue;
}

bool PtySession::Bold(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return cell.attrs.bold;
}

bool PtySession::Underline(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return cell.attrs.underline != 0;
}

bool PtySession::Reverse(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return cell.attrs.reverse;
}

bool PtySession::Blink(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return cell.attrs.blink;
}

int PtySession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int PtySession::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

termios PtySession::Modes() const {
  termios now{};
  tcgetattr(master_, &now);
  return now;
}

bool PtySession::ModesRestored() const {
  termios now = Modes();
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
         std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}

}  // namespace mview

// Runs the built mview in a pseudo-terminal and decodes what it writes with
// libvterm, so that tests see the cells, colours and cursor a user sees.
#ifndef MVIEW_TESTS_E2E_PTY_HARNESS_H_
#define MVIEW_TESTS_E2E_PTY_HARNESS_H_

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace mview {

struct SessionOptions {
  std::vector<std::string> args;
  std::string cwd = ".";
  int rows = 25;
  int columns = 80;
  /// The window's size in pixels as the terminal tells it (0: not told).
  int pixel_width = 0;
  int pixel_height = 0;
  std::string term = "xterm-256color";
  std::string locale = "C.UTF-8";
  std::vector<std::string> extra_env;
  /// When set, standard output goes to this file instead of the terminal.
  std::string stdout_path;
  /// When set, standard error goes to this file instead of the terminal.
  std::string stderr_path;
  /// When set, standard input is a pipe that holds this and is then closed
  /// (at most a pipe's buffer), instead of the terminal.
  std::optional<std::string> stdin_data;
  /// Standard input closed altogether.
  bool stdin_closed = false;
  /// When 0 or more, standard input is this descriptor instead of the
  /// terminal: the read end of a pipe whose write end the test holds open,
  /// so that the program waits for more for as long as the test likes.
  int stdin_fd = -1;
  /// That pipe's write end, which the program's side closes at once.
  int stdin_writer = -1;
  /// Another program to run in the terminal than mview (a path).
  std::string program;
  /// Run as the unprivileged user "nobody" (only when the tests run as root).
  bool as_nobody = false;
  /// Run the program as a foreground job under a stand-in shell, so that
  /// Ctrl-Z stops it as it would under an interactive shell.
  bool job_control = false;
  /// The terminal answers queries as libvterm does (its device attributes:
  /// no pictures); else it stays silent, as some terminals do.
  bool answer = true;
};

/// Options for running mview in `cwd` with `args`, the rest as default.
inline SessionOptions In(const std::string& cwd, std::vector<std::string> args = {}) {
  SessionOptions options;
  options.cwd = cwd;
  options.args = std::move(args);
  return options;
}

class PtySession {
 public:
  explicit PtySession(const SessionOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Reads output until `done` holds or `timeout_ms` passes.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000);
  /// Waits until row `row` (1-based) starts with `text`.
  bool WaitForRow(int row, const std::string& text, int timeout_ms = 5000);
  /// Waits until some row contains `text`.
  bool WaitForText(const std::string& text, int timeout_ms = 5000);
  void Send(const std::string& bytes);
  void Signal(int sig);
  /// Closes the terminal's master side, as a terminal window closing does.
  void HangUp();
  /// The program's process state letter from /proc: 'T' when stopped.
  char State() const;
  /// Bytes decoded as if the program had written them (a shell's output).
  void Feed(const std::string& bytes);
  void Resize(int rows, int columns, int pixel_width = 0, int pixel_height = 0);

  /// Waits for the program to end; returns its exit status, or 128 plus the
  /// signal that ended it, or -1 on a time-out.
  int WaitExit(int timeout_ms = 5000);

  /// Row `row` as UTF-8 text, blanks kept, trailing blanks removed.
  std::string Row(int row) const;
  std::string Screen() const;
  /// The cell's glyph as UTF-8.
  std::string Glyph(int column, int row) const;
  /// The cell's colours as a PC attribute byte, or -1 when either colour is
  /// the terminal's default.
  int Attribute(int column, int row) const;
  /// The same for a screen in iCE colours: a bright background (8-15) is
  /// the blink bit, 0x80, as the attribute holds it there; -1 for a cell
  /// that blinks or has a default colour.
  int IceAttribute(int column, int row) const;
  bool Bold(int column, int row) const;
  bool Underline(int column, int row) const;
  bool Reverse(int column, int row) const;
  bool Blink(int column, int row) const;
  /// The cell's colours as 0xRRGGBB when the terminal was given direct
  /// colours, -1 otherwise.
  long ForegroundRgb(int column, int row) const;
  long BackgroundRgb(int column, int row) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }
  const std::string& Title() const { return title_; }

  /// Everything the program wrote, as it came.
  const std::string& Raw() const { return raw_; }
  pid_t pid() const { return pid_; }
  /// The terminal's modes now, and before the program started.
  termios Modes() const;
  const termios& ModesBefore() const { return before_; }
  bool ModesRestored() const;

  // Callbacks from libvterm.
  void OnTitle(const std::string& title) { title_ = title; }
  void OnCursorVisible(bool visible) { cursor_visible_ = visible; }
  /// libvterm's answer to what the program asked, sent back to it.
  void Answer(const char* bytes, size_t n);
  /// Everything answered so far.
  const std::string& Answers() const { return answers_; }

 private:
  void Pump(int timeout_ms);
  void Decode(const char* bytes, size_t n);

  int master_ = -1;
  pid_t pid_ = -1;    // the program
  pid_t child_ = -1;  // what the harness waits for: the program or its shell
  int status_ = -1;
  bool exited_ = false;
  int rows_;
  int columns_;
  termios before_{};
  std::string raw_;
  std::string held_;  // the start of a UTF-8 sequence whose end has not come
  std::string title_;
  std::string answers_;
  bool cursor_visible_ = true;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

/// The control sequences and bytes in `raw` that are not among those the
/// program itself emits (cursor position, SGR, clears, cursor show and
/// hide, the character set reset of sgr0, CR, LF, BEL, BS).
std::vector<std::string> ForeignControls(const std::string& raw);

/// Writes `content` to `dir`/`name`.
void WriteFile(const std::string& dir, const std::string& name, const std::string& content);
/// The whole of the file at `path`, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace mview

#endif  // MVIEW_TESTS_E2E_PTY_HARNESS_H_

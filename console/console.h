// The text console the viewer draws on and reads keys from: the operations
// of a PC text screen over the Screen model and a Terminal. A break request
// (Ctrl-C) is taken after every write call and every key read: the call
// writes "^C" and a line end and throws BreakStop.
#ifndef MVIEW_CONSOLE_CONSOLE_H_
#define MVIEW_CONSOLE_CONSOLE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/padded_bytes.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace mview {

/// Thrown when a break request is taken, after "^C" and a line end have
/// been written; main ends the program with kBreakExitStatus.
struct BreakStop {};
inline constexpr int kBreakExitStatus = 255;

class Console {
 public:
  /// A DrawTarget (console/draw_target.h), rows counted in 8 bits.
  using Row = uint8_t;

  Console(Screen& screen, Terminal& terminal);

  /// The screen the console draws on, for a format that places its cells
  /// itself (ANSI art); Progress() shows what it did.
  Screen& screen() { return screen_; }
  /// How the screen's bytes look from now on: each cell's glyph in `page`,
  /// and with `ice` the blink bit a bright background. A change repaints
  /// every cell.
  void SetLook(const CodePage& page, bool ice) {
    page_ = &page;
    terminal_.SetLook(page, ice);
  }
  uint8_t TextAttribute() const { return screen_.text_attribute(); }
  void SetTextAttribute(uint8_t attr) { screen_.set_text_attribute(attr); }

  void ClearScreen();
  void ClearToLineEnd() { screen_.ClearToLineEnd(); }
  void ClearToLineStart() { screen_.ClearToLineStart(); }
  /// The byte's cell at the cursor in the text attribute, the cursor kept:
  /// on a screen taken over (after ClearScreen()), as the other operations
  /// for formats that ask for more than a line.
  void WriteInPlace(uint8_t byte) {
    screen_.SetCell(screen_.cursor_column(), screen_.cursor_row(),
                    Cell{byte, screen_.text_attribute()});
    CheckBreak();
  }
  /// Every row up one, a blank row in the text attribute at the bottom: for
  /// a drawing after ClearScreen(), as the terminal shows the screen then.
  void ScrollUp();
  /// Ignored when either coordinate lies off the screen.
  void MoveCursor(uint8_t column, uint8_t row) { screen_.MoveCursor(column, row); }
  uint8_t CursorRow() const { return static_cast<uint8_t>(screen_.cursor_row()); }
  uint8_t CursorColumn() const { return static_cast<uint8_t>(screen_.cursor_column()); }
  /// Keeps the background, takes the foreground from `colour` and blinks
  /// exactly when `colour` is 16 or more.
  void SetTextColour(uint8_t colour);

  /// Width minus length spaces, when positive, then the text, never cut.
  void WriteText(std::string_view text, int width = 0);
  /// WriteText of a name's cells (or any text from outside), each placed as
  /// its glyph: none of them acts as a control (bell, backspace, line end),
  /// so a name can never move the cursor.
  void WriteGlyphs(std::string_view cells, int width = 0);
  /// WriteText of one byte, width 0.
  void WriteChar(uint8_t byte) {
    Draw(&byte, 1);
    CheckBreak();
  }
  /// WriteText of bytes known to hold none of 7, 8, 10, 13.
  void WritePlain(PaddedBytes run) {
    if (taken_) {
      screen_.WritePlain(run);
    } else {
      Draw(run.data(), run.size());
    }
    CheckBreak();
  }
  /// For each byte of `ch`, the text attribute set to the byte of `attrs`
  /// at the same place and the byte written: for bytes known to hold none
  /// of 10, 13.
  void WriteCells(PaddedBytes ch, PaddedBytes attrs);
  /// WriteText of `count` spaces, as cheap for a thousand as for one.
  void WriteSpaces(size_t count);
  /// Bytes 13, 10.
  void WriteLineEnd();
  /// WriteText of `count` bells (byte 7), which touch no cell.
  void RingBells(uint64_t count);
  /// For a long piece of work between writes (a file being read): takes a
  /// break request, and shows the screen as it stands when it has not been
  /// shown for about a tenth of a second, so a long draw visibly goes on.
  void Progress() {
    CheckBreak();
    if (taken_) ShowNowAndThen();
  }

  /// The window shows `page` from now on (see Terminal::ShowPage()); the
  /// screen takes the terminal over first, as a clear does.
  void ShowPage(const Page* page);
  WindowCells Window() const { return terminal_.Window(); }
  /// For long work between key reads (a search through a file): whether
  /// the user asks it to stop, with ESC or with the break key, which then
  /// stops only the work. Any other key typed meanwhile is dropped.
  bool StopAsked();

  /// A character code, or 0 for a key without one and its scan code at the
  /// next call.
  uint8_t ReadKeystroke();
  /// The same, with a character typed in UTF-8 of more than one byte
  /// (Key::text) in `text`, which is else left empty.
  uint8_t ReadKeystroke(std::string* text);
  /// One edited line, without its end: the bytes typed, a UTF-8 character
  /// with all of its bytes (each echoed as one cell, in the look's code
  /// page: SetLook()).
  std::string ReadConsoleLine();
  /// Pans a window of fewer rows than the screen (Terminal::PanView); a
  /// break ends a pan.
  bool PanView(Pan pan) { return terminal_.PanView(pan); }

 private:
  void Draw(const uint8_t* bytes, size_t count);
  // The next key from the terminal, whole.
  Key NextKey();
  // One load of the flag the terminal raises on a break request.
  void CheckBreak() {
    if (*break_flag_) TakeBreak();
  }
  [[noreturn]] void TakeBreak();
  void ShowNowAndThen();

  Screen& screen_;
  Terminal& terminal_;
  const CodePage* page_ = &Cp437();  // the look's, which typed text echoes in
  const volatile sig_atomic_t* break_flag_;
  bool taken_ = false;
  bool have_scan_ = false;
  uint8_t scan_ = 0;
  // When the terminal last showed the screen (a present or a key wait).
  std::chrono::steady_clock::time_point shown_at_{};
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_CONSOLE_H_

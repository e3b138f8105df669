// The edited line of the console's line input, as a pure state machine.
#ifndef MVIEW_CONSOLE_LINE_EDITOR_H_
#define MVIEW_CONSOLE_LINE_EDITOR_H_

#include <cstdint>
#include <string>

#include "console/code_page.h"
#include "console/keys.h"

namespace mview {

/// What one keystroke echoes, in this order: `erased` cells taken back
/// before the cursor (each as 8, 32, 8: the editor's own erase, the one
/// thing here that moves the cursor back), then `cells` placed as glyphs,
/// one byte a cell (a typed ♪ is cell 13 and stands as ♪, never as a
/// carriage return), then, for Enter, the line's end (13, 10).
struct Echo {
  int erased = 0;
  std::string cells;
  bool line_end = false;
};

class LineEditor {
 public:
  static constexpr int kMaxLength = 126;

  /// Echoes into the cells of `page`, which the editor does not outlive.
  explicit LineEditor(const CodePage& page = Cp437()) : page_(page) {}

  /// Applies one keystroke and adds what it echoes to `echo`. Returns true
  /// when the key was Enter, which ends the line. A character is a key: a
  /// byte, or a UTF-8 character (Key::text), stored as its bytes and echoed
  /// as its cell in the page: the page's byte for it, else the page's ■
  /// (CodePage::ReplacementByte()), as a name is shown. A UTF-8 character
  /// is always a character, whatever its cell: ☺ (cell 1) is no Ctrl-A, ♪
  /// (13) no Enter.
  ///   32-255             stored and echoed, while the line is under 126
  ///   Backspace, Ctrl-S  deletes the last character (echo 8, 32, 8)
  ///   ESC, Ctrl-A        deletes all of them
  ///   Ctrl-D, Ctrl-F     retype one, or all, of the characters that stood
  ///                      after the end, up to the line's greatest length
  ///   Enter              echoes 13, 10
  /// Every other control key and every extended key is ignored.
  bool Feed(Key key, Echo& echo);

  /// The line without its end: the bytes of its characters.
  std::string line() const;
  /// Its length in characters.
  int length() const { return length_; }

 private:
  // One character of the line: the cell it echoes as, and its bytes.
  struct Char {
    uint8_t cell = 0;
    uint8_t bytes[4] = {};
    uint8_t size = 0;
  };

  void DeleteLast(Echo& echo);
  void RetypeOne(Echo& echo);

  const CodePage& page_;
  Char chars_[kMaxLength] = {};
  int length_ = 0;
  int greatest_ = 0;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_LINE_EDITOR_H_

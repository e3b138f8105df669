// The rows of a tall screen as lines of text, the way a file or a pipe
// takes them: each row one line, written out as soon as the screen hands it
// on, so that output starts at once and memory stays flat.
#ifndef MVIEW_VIEWER_LINE_OUTPUT_H_
#define MVIEW_VIEWER_LINE_OUTPUT_H_

#include <chrono>
#include <string>

#include "console/cell_text.h"
#include "console/code_page.h"
#include "console/painter.h"
#include "console/tall_screen.h"

namespace mview {

/// Thrown by a LineWriter whose reader has gone (a closed pipe).
struct OutputClosed {};
/// Thrown by a LineWriter whose write failed otherwise.
struct OutputFailed {
  int error;  // errno
};

/// How much output is held before it is written, and how long at most.
inline constexpr size_t kOutputBuffer = size_t{64} * 1024;
inline constexpr auto kLongestOutputWait = std::chrono::milliseconds(100);

/// Writes all of `text` to descriptor `fd`, empties it and sets
/// `written_at` to now; throws OutputClosed or OutputFailed. A descriptor
/// that does not block is waited on (poll) whenever it is full.
void WriteOut(int fd, std::string& text, std::chrono::steady_clock::time_point& written_at);

/// Each row as a line: its glyphs in UTF-8 without trailing blanks, or,
/// with `colours`, all 80 cells with SGR colours in `mode` and a reset.
/// Every line ends with a line feed.
class RowLines : public RowSink {
 public:
  RowLines(bool colours, ColourMode mode) : colours_(colours), mode_(mode), cells_(mode) {}
  void TakeRow(const RowCells& row) override { TakeRowBlankPast(row, kColumns, 0); }
  void TakeRowBlankPast(const RowCells& row, int width, uint8_t blank) override;
  /// The code page of the rows' bytes from now on, and whether their blink
  /// bit is a bright background (iCE colours): 437 and blinking at first.
  void SetLook(const CodePage& page, bool ice) {
    if (&page != page_ || page.given() != given_) cells_ = CellText(mode_, page);
    page_ = &page;
    given_ = page.given();
    ice_ = ice;
  }
  /// The lines taken and not written out.
  std::string& text() { return text_; }

 protected:
  virtual void Taken() {}

 private:
  const bool colours_;
  const ColourMode mode_;
  const CodePage* page_ = &Cp437();
  int given_ = 0;  // of a UTF-8 page, when cells_ was made
  bool ice_ = false;
  CellText cells_;  // console/row_text.h's forms, made fast
  std::string text_;
};

/// RowLines written to descriptor `fd` (standard output) when they fill a
/// buffer or have waited about a tenth of a second, when the drawing waits
/// for its input, and at Flush().
class LineWriter : public RowLines {
 public:
  LineWriter(int fd, bool colours, ColourMode mode) : RowLines(colours, mode), fd_(fd) {}
  /// Writes out what is held; throws OutputClosed or OutputFailed.
  void Flush() { WriteOut(fd_, text(), written_at_); }
  /// The input has gone quiet: what is held is written out at once.
  void Pause() override { Flush(); }

 protected:
  void Taken() override;

 private:
  const int fd_;
  // The clock is read every kRowsAtATime rows, not after each.
  static constexpr unsigned kRowsAtATime = 256;
  unsigned rows_ = 0;
  std::chrono::steady_clock::time_point written_at_ = std::chrono::steady_clock::now();
};

}  // namespace mview

#endif  // MVIEW_VIEWER_LINE_OUTPUT_H_

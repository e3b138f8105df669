// Each line of a marked-up file whole, as one line of text: the line as
// the screen would show it on a row of unbounded width, what output into a
// pipe or a file writes. Every character lands in its own column from the
// line's first: its colour applied; a bell or a backspace takes its column
// and leaves the cell blank, as on a row of the screen, where the next
// character is placed anew; no wrap at column 80, so no line overwrites
// another. The format's cut after a line's 255th byte is kept; a centred
// line starts at (80 - shown) / 2 when that is 1 or more, else at column 1.
// One line of output for each line of the file, each ended by a line feed.
#ifndef MVIEW_VIEWER_WHOLE_LINES_H_
#define MVIEW_VIEWER_WHOLE_LINES_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/padded_bytes.h"
#include "console/cell_text.h"
#include "files/byte_source.h"
#include "files/text_file.h"
#include "viewer/line_output.h"
#include "viewer/markup.h"
#include "viewer/settings.h"

namespace mview {

/// A line's cells on a row of unbounded width: columns 1 to `width`, the
/// last one a character was drawn in, as ch[0..width) and attr[0..width);
/// a column no character reached is a space in kWideBlank.
struct WideRow {
  /// The most columns a line reaches: a centred line stands left of
  /// column 40 and shows at most 78; any other shows at most 255 from 1.
  static constexpr size_t kColumns = kLongestLine;
  uint8_t ch[kColumns + PaddedBytes::kRoom];
  uint8_t attr[kColumns + PaddedBytes::kRoom];
  size_t width = 0;
};

/// The attribute of the cells no character reaches: the cleared screen's.
inline constexpr uint8_t kWideBlank = 15;

/// The column a centred line showing `shown` characters starts in on a
/// row of unbounded width: (80 - shown) / 2, or 1 when that is less.
inline uint8_t WholeLineColumn(size_t shown) {
  const int column = (80 - static_cast<int>(shown)) / 2;
  return static_cast<uint8_t>(column < 1 ? 1 : column);
}

/// The plain form, a byte at a time as the rules read.
void DrawWideLinePlainly(std::span<const uint8_t> line, ColourTable table, WideRow& row);
/// The same from the marks of a line of a file read with kRunEnds
/// and kEscapesAndCentres, through the line walk (viewer/line_walk.h): each run
/// between them copied at once.
void DrawWideLine(const TextLine& line, ColourTable table, WideRow& row);

/// Whole lines written to descriptor `fd` as text (or with SGR colours in
/// `mode`), when they fill a buffer or have waited about a tenth of a
/// second, when the input goes quiet (Pause()), and at Flush().
class WholeLineWriter {
 public:
  WholeLineWriter(int fd, bool colours, ColourMode mode);
  /// The row as a line: with colours, every cell up to its width, then a
  /// reset; without, its glyphs without the trailing blanks.
  void TakeLine(const WideRow& row);
  /// Writes out what is held; throws OutputClosed or OutputFailed.
  void Flush() { WriteOut(fd_, text_, written_at_); }
  void Pause() { Flush(); }
  bool colours() const { return colours_; }
  /// The code page of the lines' bytes from now on (437 at first).
  void SetCodePage(const CodePage& page) {
    if (&page != page_ || page.given() != given_) cells_ = CellText(mode_, page);
    page_ = &page;
    given_ = page.given();
  }

 private:
  const int fd_;
  const bool colours_;
  const ColourMode mode_;
  const CodePage* page_ = &Cp437();
  int given_ = 0;  // of a UTF-8 page, when cells_ was made
  CellText cells_;
  std::string text_;
  static constexpr unsigned kLinesAtATime = 256;  // between looks at the clock
  unsigned lines_ = 0;
  std::chrono::steady_clock::time_point written_at_ = std::chrono::steady_clock::now();
};

/// Writes each line of the marked-up file at `path` (empty: standard input,
/// read as it comes) through `writer`, the first `limit` at most, colour
/// code i in table[i]. Returns how many were written. A failure stop names
/// the file (path, or standard_input), with the display's locations; the
/// lines before it have been taken by the writer. `text_end`, where the
/// file's look found its text's end (FileLook::text_end): its SAUCE record
/// is not read again.
int64_t WriteWholeLines(WholeLineWriter& writer, std::string_view path, ColourTable table,
                        int64_t limit, std::optional<uint64_t> text_end = std::nullopt);
/// WriteWholeLines() for the bytes of `source` (an entry of an archive); a
/// failure stop names no file: the caller adds what it concerns.
int64_t WriteWholeSourceLines(WholeLineWriter& writer, std::unique_ptr<ByteSource> source,
                              ColourTable table, int64_t limit,
                              std::optional<uint64_t> text_end = std::nullopt);

}  // namespace mview

#endif  // MVIEW_VIEWER_WHOLE_LINES_H_

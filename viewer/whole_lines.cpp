/*
 * Turns lines of a marked-up file into cells on a row with no wrap and sends them out as text. A
 * path or a byte source is opened as a TextFile, then read in batches; each line is drawn into one
 * reused WideRow and handed to the writer, which gathers text and writes it out when due. Lines
 * can still be held when the writing functions return, so the writer's owner must call Flush() at
 * the end.
 */
#include "viewer/whole_lines.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/search.h"
#include "viewer/display.h"
#include "viewer/line_walk.h"

namespace mview {

void DrawWideLinePlainly(std::span<const uint8_t> line, ColourTable table, WideRow& row) {
  size_t i = FirstDrawn(line);
  // With 5 characters shown the column is (80 - 5) / 2 = 37, so the loop below blanks columns 1 to
  // 36.
  size_t column = i == 1 ? WholeLineColumn(CountShown(line).count) : 1;
  for (size_t c = 1; c < column; ++c) {
    row.ch[c - 1] = ' ';
    row.attr[c - 1] = kWideBlank;
  }
  // Only a drawn character moves the width, so a centred line that shows nothing stays at 0
  // despite its blanks, and trailing bells fall outside the row.
  row.width = 0;
  uint8_t colour = 0;
  for (; i < line.size(); ++i) {
    const uint8_t byte = line[i];
    if (byte == kColourEscape) {
      if (i + 1 == line.size()) break;
      colour = ColourIndex(line[++i]);
      continue;
    }
    if (byte == kBell || byte == kBackspace) {
      row.ch[column - 1] = ' ';
      row.attr[column - 1] = kWideBlank;
    } else {
      row.ch[column - 1] = byte;
      row.attr[column - 1] = table[colour];
      row.width = column;
    }
    ++column;
  }
}

namespace {

// The line walk's segments onto a row of unbounded width: a run copied into
// its columns, a bell or a backspace leaving its column blank. The walk's
// 8-bit column never comes round here: a line starts in column 1, or left
// of 40 when it is centred and shows fewer than 79.
struct WideSegments {
  WideRow& row;
  void Run(const uint8_t* bytes, size_t count, uint8_t column, uint8_t attr) {
    std::memcpy(row.ch + column - 1, bytes, count);
    std::memset(row.attr + column - 1, attr, count);
    // A run at column 37 of 5 bytes gives 36 + 5 = 41, the last column drawn.
    row.width = column - 1 + count;
  }
  void Control(uint8_t, uint8_t column, uint8_t) {
    row.ch[column - 1] = ' ';
    row.attr[column - 1] = kWideBlank;
  }
};
static_assert(LineSegments<WideSegments>);

}  // namespace

void DrawWideLine(const TextLine& line, ColourTable table, WideRow& row) {
  const size_t from = FirstDrawn(line.span());
  size_t column = 1;
  if (from == 1) {
    column = WholeLineColumn(CountShown(line).count);
    std::memset(row.ch, ' ', column - 1);
    std::memset(row.attr, kWideBlank, column - 1);
  }
  row.width = 0;
  WideSegments segments{row};
  WalkLine(line, from, static_cast<uint8_t>(column), table, segments);
}

WholeLineWriter::WholeLineWriter(int fd, bool colours, ColourMode mode)
    : fd_(fd), colours_(colours), mode_(mode), cells_(mode) {
  // TakeLine() appends before it looks at the size, so the text can pass kOutputBuffer by a line;
  // the extra room is for that.
  text_.reserve(kOutputBuffer + 4 * WideRow::kColumns * 8);
}

void WholeLineWriter::TakeLine(const WideRow& row) {
  // A UTF-8 file's page gives bytes to its characters as they are read.
  if (page_->given() != given_) SetCodePage(*page_);
  if (colours_) {
    cells_.AppendAnsi(text_, row.ch, row.attr, row.width);
    text_ += '\n';
  } else {
    cells_.AppendText(text_, row.ch, row.width);
  }
  // The count goes up only while the buffer is below its limit, and the clock is read on every
  // 256th such line, not on each.
  if (text_.size() >= kOutputBuffer ||
      (++lines_ % kLinesAtATime == 0 &&
       std::chrono::steady_clock::now() - written_at_ >= kLongestOutputWait)) {
    Flush();
  }
}

namespace {

int64_t WriteOpenFile(WholeLineWriter& writer, TextFile& file, ColourTable table, int64_t limit) {
  WideRow row;
  int64_t written = 0;
  while (written < limit && !file.AtEnd(where::kViewEndTest)) {
    // The batch is capped by what is left of the limit, so no more lines are asked for than will
    // be written.
    const size_t most = static_cast<size_t>(
        std::min<int64_t>(limit - written, static_cast<int64_t>(TextFile::kMaxLinesAtOnce)));
    const std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine, most);
    // No lines while a pipe's data has not come: what is held goes out.
    if (lines.empty()) writer.Pause();
    for (const TextLine& line : lines) {
      DrawWideLine(line, table, row);
      writer.TakeLine(row);
    }
    written += static_cast<int64_t>(lines.size());
  }
  file.Close(where::kViewClose);
  return written;
}

}  // namespace

int64_t WriteWholeLines(WholeLineWriter& writer, std::string_view path, ColourTable table,
                        int64_t limit, std::optional<uint64_t> text_end) {
  std::string name(path.substr(0, kMaxPathLength));
  try {
    TextFile file(kLongestLine, kRunEnds, kEscapesAndCentres);
    if (path.empty()) {
      file.OpenStandardInput(where::kViewOpen);
    } else {
      // Only a named file is given text_end; standard input is opened without it.
      file.Open(name, where::kViewOpen, text_end);
    }
    return WriteOpenFile(writer, file, table, limit);
  } catch (FailureStop& stop) {
    if (path.empty()) {
      stop.standard_input = true;
    } else {
      stop.path = name;
    }
    // The stop was caught by reference, so the rethrown one carries the name set above.
    throw;
  }
}

int64_t WriteWholeSourceLines(WholeLineWriter& writer, std::unique_ptr<ByteSource> source,
                              ColourTable table, int64_t limit,
                              std::optional<uint64_t> text_end) {
  TextFile file(kLongestLine, kRunEnds, kEscapesAndCentres);
  file.Open(std::move(source), text_end);
  return WriteOpenFile(writer, file, table, limit);
}

}  // namespace mview

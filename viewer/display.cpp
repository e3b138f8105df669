// The display: a router from a file's lines to the rooms that draw them.
//
// The marked format's routes to a cell, one a line, each by the function that takes it:
//   rows 1-25, at the flush: LaterDrawing::Flush() -> DrawOnRow(), a run at a time
//   rows 1-25, many bells or backspaces within the row: DrawQueuedLine(), one stretch
//   a line copied out of the buffer: LaterDrawing::Place() -> DrawOnRow() at once
//   hidden by later lines: LaterDrawing::MoveCursorDroppingHidden(), its cursor and bells
//   rows 26-255, 0, passed over: DrawRunOnPiece() -> Console::WriteSpaces()
//   rows 26-255, 0, the rest: DrawSettling() (laid on cells, written once), else DrawPlainly()
//   the whole file on a tall screen: DrawWholeLines(): DrawCommonLine(), else DrawOnRow()
//   the plain references: ViewFilePlainly(), DrawWholeFile() -> DrawLinePlainly()
// DrawFile() picks by the row (PlaceScreenRows(), RunOffScreenRows()), BestCountForm() the form.
//
// A line's rules are line_walk.h's, a word's mark_scanner.h's; the queue and
// its drop rule later_drawing.h's; the stream of lines running on run_on.h's.
// Every source of bytes (a named file, standard input, an archive's entry)
// comes through TextFile (files/byte_source.h) the same way. The tests and
// the display's fuzzer compare the fast forms with the plain ones on files
// of every shape, each processor form of the count where the processor has
// it.
#include "viewer/display.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "files/descriptor_source.h"
#include "files/search.h"
#include "files/text_file.h"
#include "viewer/later_drawing.h"
#include "viewer/line_walk.h"
#include "viewer/markup.h"
#include "viewer/run_on.h"
#include "viewer/whole_rows.h"

namespace mview {
namespace {

// Where the fast form stands in the file: the last line's row, and how many
// lines are still to run on before row 1 comes round.
struct RowsDrawn {
  uint8_t row = 0;
  size_t running_on = 0;
  RunOnState state{};
};

// The lines from the next row of the screen on to row 25, as many as the
// file has whole.
void PlaceScreenRows(TextFile& file, LaterDrawing& later, RowsDrawn& at) {
  const uint8_t next = NextRow(at.row);
  const UnreadBytes buffer = file.Unread();
  const std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine, 26u - next);
  later.Place(lines, next, buffer);
  at.row = static_cast<uint8_t>(at.row + lines.size());
}

// The lines running on from the unread bytes, until row 1 comes round.
void RunOffScreenRows(TextFile& file, LaterDrawing& later, RowsDrawn& at, CountForm form) {
  const size_t ended = later.RunOn(file, at.running_on, at.state, form);
  at.running_on -= ended;
  at.row = static_cast<uint8_t>(at.row + ended);
}

// Every file drawn here is opened by MarkedFile() below; checked in every
// build (a file a time), since the walk and the scanner would silently
// misread any other.
void RequireMarkedSets(const TextFile& file) {
  if (!ReadsMarkedSets(file)) {
    throw std::logic_error("a marked file must be read with the marked sets");
  }
}

// The fast form over an open file.
void DrawFile(Console& console, TextFile& file, ColourTable table, CountForm form) {
  RequireMarkedSets(file);
  console.SetTextAttribute(15);
  console.ClearScreen();
  LaterDrawing later(console, table);
  RowsDrawn at;
  size_t reads = 0;
  for (;;) {
    // The file's next look may read, which ends what it handed out.
    if (file.Unread().empty()) later.Flush();
    if (file.AtEnd(where::kViewEndTest)) break;
    const uint8_t next = NextRow(at.row);
    if (at.running_on > 0) {
      RunOffScreenRows(file, later, at, form);
    } else if (IsScreenRow(next)) {
      PlaceScreenRows(file, later, at);
    } else {
      at.running_on = LinesUntilRowOne(next);
      at.state = RunOnState{ScanCarry{}, table[0]};
      continue;
    }
    // After each read, and while the lines are still to come.
    if (file.reads() != reads || NextRow(at.row) == next) {
      reads = file.reads();
      console.Progress();
    }
  }
  later.Flush();
  file.Close(where::kViewClose);
}

// Every line on its own row of the tall screen, rows counted in 64 bits.
void DrawWholeOnTallScreen(TallScreen& screen, TextFile& file, ColourTable table) {
  RequireMarkedSets(file);
  int64_t row = 0;
  while (!screen.Full() && !file.AtEnd(where::kViewEndTest)) {
    std::span<const TextLine> lines = file.ReadLines(where::kViewReadLine);
    if (lines.empty()) screen.Pause();
    DrawWholeLines(screen, lines, row, table);
  }
  file.Close(where::kViewClose);
}

// A file read with the marked sets (ReadsMarkedSets()).
TextFile MarkedFile() { return TextFile(kLongestLine, kRunEnds, kEscapesAndCentres); }

// A failure stop of `draw` over the named file names it.
template <typename Draw>
void OnNamedFile(std::string_view path, Draw draw, std::optional<uint64_t> text_end = std::nullopt) {
  std::string name(path.substr(0, kMaxPathLength));
  try {
    TextFile file = MarkedFile();
    file.Open(name, where::kViewOpen, text_end);
    draw(file);
  } catch (FailureStop& stop) {
    stop.path = name;
    throw;
  }
}

// The same over standard input.
template <typename Draw>
void OnStandardInput(Draw draw) {
  try {
    TextFile file = MarkedFile();
    file.OpenStandardInput(where::kViewOpen);
    draw(file);
  } catch (FailureStop& stop) {
    stop.standard_input = true;
    throw;
  }
}

void ViewFileCounting(Console& console, std::string_view path, ColourTable table,
                      CountForm form, std::optional<uint64_t> text_end = std::nullopt) {
  OnNamedFile(path, [&](TextFile& file) { DrawFile(console, file, table, form); }, text_end);
}

}  // namespace

void ViewFile(Console& console, std::string_view path, ColourTable table) {
  ViewFileCounting(console, path, table, BestCountForm());
}

void ViewFileTo(Console& console, std::string_view path, ColourTable table,
                std::optional<uint64_t> text_end) {
  ViewFileCounting(console, path, table, BestCountForm(), text_end);
}

void ViewFilePortably(Console& console, std::string_view path, ColourTable table) {
  ViewFileCounting(console, path, table, CountForm::kPortable);
}

#if defined(__x86_64__)
void ViewFileWithPopcnt(Console& console, std::string_view path, ColourTable table) {
  ViewFileCounting(console, path, table, CountForm::kPopcnt);
}

void ViewFileWithAvx2(Console& console, std::string_view path, ColourTable table) {
  ViewFileCounting(console, path, table, CountForm::kAvx2);
}
#endif

void ViewStandardInput(Console& console, ColourTable table) {
  OnStandardInput([&](TextFile& file) { DrawFile(console, file, table, BestCountForm()); });
}

void ViewSource(Console& console, std::unique_ptr<ByteSource> source, ColourTable table,
                std::optional<uint64_t> text_end) {
  TextFile file = MarkedFile();
  file.Open(std::move(source), text_end);
  DrawFile(console, file, table, BestCountForm());
}

void ViewWholeFile(TallScreen& screen, std::string_view path, ColourTable table) {
  ViewWholeFileTo(screen, path, table, std::nullopt);
}

void ViewWholeFileTo(TallScreen& screen, std::string_view path, ColourTable table,
                     std::optional<uint64_t> text_end) {
  OnNamedFile(path, [&](TextFile& file) { DrawWholeOnTallScreen(screen, file, table); },
              text_end);
}

void ViewWholeStandardInput(TallScreen& screen, ColourTable table) {
  OnStandardInput([&](TextFile& file) { DrawWholeOnTallScreen(screen, file, table); });
}

void ViewWholeSource(TallScreen& screen, std::unique_ptr<ByteSource> source, ColourTable table,
                     std::optional<uint64_t> text_end) {
  TextFile file = MarkedFile();
  file.Open(std::move(source), text_end);
  DrawWholeOnTallScreen(screen, file, table);
}

void ViewFilePlainly(Console& console, std::string_view path, ColourTable table) {
  std::string name(path.substr(0, kMaxPathLength));
  TextFile file(kLongestLine);
  file.Open(name, where::kViewOpen);
  console.SetTextAttribute(15);
  console.ClearScreen();
  uint8_t line[kLongestLine];
  uint8_t row = 0;
  while (!file.AtEnd(where::kViewEndTest)) {
    size_t n = file.ReadLine(line, kLongestLine, where::kViewReadLine);
    row = NextRow(row);
    DrawLinePlainly(console, std::span<const uint8_t>(line, n), row, table);
  }
  file.Close(where::kViewClose);
}

}  // namespace mview

// The run-on stream: lines on rows off the screen (26 to 255, and 0).
// Nothing is placed there, so the lines until row 1 comes round again run
// on at the cursor as one stream, taken from the file's unread bytes a word
// of 64 at a time. The scanner (mark_scanner.h) tells from the file's marks
// what each byte of a word does; a first pass counts, word by word, where
// the cursor stands after it (StepCursor(): one place on for a drawn
// character, one back for a backspace but at column 1, none for a bell) and
// where the lines run out.
//
// The cursor never goes up a row, and a cell is on no row of the screen
// once the cursor has moved on kHidingCells places past it
// (console/screen.h). So the words before the last from which the cursor
// moves on that far are passed over: written as as many spaces as the
// places they move the cursor on, which leave it where they would have and
// are hidden with whatever they would have drawn, and their bells are rung.
// This holds with backspaces among them or after them, as it counts where
// the cursor ends up, not what was drawn; a word start the cursor stands
// before its first place at is never taken, as no space moves it back. The
// rest is laid on the writer's own cells, the last character on a place
// winning, and written once (run_on_drawing.cpp says why that is exact), or
// goes, drawn characters, bells and backspaces in their order with each
// one's attribute, through the console's writer (Console::WriteCells()).
#ifndef MVIEW_VIEWER_RUN_ON_H_
#define MVIEW_VIEWER_RUN_ON_H_

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "files/text_file.h"
#include "viewer/mark_scanner.h"
#include "viewer/settings.h"

namespace mview {

/// Where the run-on drawing stands between two words: the scanner's carry
/// and the attribute of the line at hand.
struct RunOnState {
  ScanCarry carry;
  uint8_t attr;
};

/// The processor forms of the count and the writer (common/cpu.h): the portable one, with
/// popcnt, and with AVX2 and popcnt; the best this processor has.
enum class CountForm : uint8_t { kPortable, kPopcnt, kAvx2 };
CountForm BestCountForm();

/// A piece of lines running on, counted and not yet drawn: the places it
/// passes over as spaces and the bells rung among them, then the words its
/// writer draws, from `resume` to one before `words_end`, the walk's state
/// at `resume` in `walk`. Its bytes are the file's: valid until its next
/// read (files/text_file.h).
struct RunOnPiece {
  UnreadBytes run;
  size_t resume;
  size_t words_end;
  size_t end;  // one past its last byte
  size_t spaces;
  uint64_t bells_before;
  bool rings;  // bells among the words its writer draws
  RunOnState walk;
  int64_t moves;  // places the cursor moves on from the writer's start to the end
  CountForm form;
};

/// What taking lines running on from a file found.
struct RunOnTaken {
  size_t ended;     // lines that ended among them
  int64_t place;    // the cursor's place after them, as the start's
  uint64_t bells;   // they ring, when the piece is dropped
  bool draws;       // the piece changes the screen or the cursor
  RunOnPiece piece;
};

/// Up to `lines` lines running on from the file's unread bytes, from
/// `state` and the cursor at `start_place` (places 80 to a row from the
/// screen's first row, never coming round): counted, the pass-over chosen,
/// the file moved past them, `state` moved on to where they leave it. An
/// empty unread run gives nothing ended and nothing drawn.
RunOnTaken TakeRunOn(TextFile& file, size_t lines, RunOnState& state, int64_t start_place,
                     CountForm form, ColourTable table);

/// Draws a piece: its spaces and bells, then its words, laid on cells of
/// the writer's own and written once where they fit (run_on_drawing.cpp),
/// else through the console's writer, which the bells it need not write are
/// left out of and rung after.
void DrawRunOnPiece(Console& console, const RunOnPiece& piece, ColourTable table);

}  // namespace mview

#endif  // MVIEW_VIEWER_RUN_ON_H_

// What a drawing of a file writes onto: the one set of operations every
// format's walk of a line draws through, and every target takes: the
// console (console/console.h), the tall screen (console/tall_screen.h) and
// the viewer's counter of where a drawing leaves the cursor
// (viewer/later_drawing.cpp).
//
// A walk is a template over its target, so that each write is a direct
// call the compiler can see into; the concept states what it may call, and
// a target states that it meets it beside its class
// (static_assert(DrawTarget<Console>)).
#ifndef MVIEW_CONSOLE_DRAW_TARGET_H_
#define MVIEW_CONSOLE_DRAW_TARGET_H_

#include <concepts>
#include <cstdint>

#include "common/padded_bytes.h"
#include "console/cursor_step.h"

namespace mview {

/// The operations, each as the 80 x 25 screen does it; a target whose rows
/// never run out does the same with nothing ever scrolling.
///
/// - `Row`: the type a target counts rows in (8 bits on the screen, 64 on
///   the tall screen).
/// - Attribute: SetTextAttribute(attr) for what is drawn, cleared and
///   scrolled in from now on; TextAttribute() gives it.
/// - Cursor: MoveCursor(column, row), where a column outside 1 to 80 or a
///   row that is not the target's is ignored, as a position off the screen
///   is; CursorColumn() and CursorRow() tell where it stands.
/// - Writes at the cursor, each byte moving it by StepCursor()
///   (console/cursor_step.h): WriteChar(byte) for any byte (7 rings, 8
///   backs up, 13 returns, 10 feeds a line); WritePlain(run) for bytes that
///   hold none of 7, 8, 10, 13; WriteCells(ch, attrs), each byte of `ch` in
///   the attribute of `attrs` at its place, the bytes holding none of 10,
///   13 (the text attribute is left the last one's); RingBells(n), WriteChar(7)
///   n times.
/// - For formats that ask for more than a line at a time: ClearScreen()
///   (every cell a space in the text attribute, the cursor to column 1 of
///   row 1), ClearToLineEnd() (spaces from the cursor to its row's end, the
///   cursor kept), ClearToLineStart() (spaces from column 1 to the cursor,
///   its own cell included, the cursor kept), ScrollUp() (every row up one,
///   a blank row in the text attribute at the bottom, the cursor kept; on a
///   target whose rows never run out, the cursor a row down, as a line feed
///   takes it), and WriteInPlace(byte) (the byte's cell at the cursor in
///   the text attribute, the cursor kept: a drawn byte where the format
///   does not move on, as at column 80 with wrapping off). The console
///   takes these once the screen has been cleared (taken over).
/// - A target whose rows go out as soon as they are final (the tall
///   screen) may also take StartLine(row): the drawing's promise that no
///   row above `row` is asked for again. A drawing that never goes back up
///   tells it so where the target has it (`if constexpr`).
template <typename T>
concept DrawTarget = requires(T& target, const T& seen, typename T::Row row, uint8_t byte,
                              PaddedBytes run, uint64_t count) {
  requires std::integral<typename T::Row>;
  target.SetTextAttribute(byte);
  { seen.TextAttribute() } -> std::convertible_to<uint8_t>;
  target.MoveCursor(byte, row);
  { seen.CursorColumn() } -> std::convertible_to<int>;
  { seen.CursorRow() } -> std::convertible_to<typename T::Row>;
  target.WriteChar(byte);
  target.WritePlain(run);
  target.WriteCells(run, run);
  target.RingBells(count);
  target.ClearScreen();
  target.ClearToLineEnd();
  target.ClearToLineStart();
  target.ScrollUp();
  target.WriteInPlace(byte);
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_DRAW_TARGET_H_

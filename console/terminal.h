// What the console needs from the device that shows the screen and reads
// keys. The real one drives a Linux terminal; tests script one.
#ifndef MVIEW_CONSOLE_TERMINAL_H_
#define MVIEW_CONSOLE_TERMINAL_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/code_page.h"
#include "console/glyphs.h"
#include "console/keys.h"
#include "console/page.h"
#include "console/pan.h"
#include "console/screen.h"

namespace mview {

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// Output before the screen has first been cleared: `count` bytes drawn
  /// in `attr`, shown inline at the terminal's own cursor.
  virtual void WriteInline(const uint8_t* bytes, size_t count, uint8_t attr) = 0;
  /// WriteInline() of cells that are glyphs, every one: 7, 8, 10 and 13
  /// are drawn as the PC's symbols for them and never move the cursor. A
  /// terminal that does not say otherwise draws those four as kNoSuchGlyph.
  virtual void WriteInlineGlyphs(const uint8_t* bytes, size_t count, uint8_t attr) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t cell = Screen::IsControl(bytes[i]) ? kNoSuchGlyph : bytes[i];
      WriteInline(&cell, 1, attr);
    }
  }
  /// The screen has been cleared for the first time: from now on the
  /// terminal shows `screen` and nothing inline.
  virtual void TakeOver(const Screen& screen) = 0;
  /// Brings the terminal up to date: the screen once taken over, else the
  /// inline output so far.
  virtual void Present(const Screen& screen) = 0;
  /// Presents, then waits for one key. Returns nothing when the wait was
  /// cut short by a break request.
  virtual std::optional<Key> ReadKey(const Screen& screen) = 0;
  /// While `page` is given (not null), the window shows it in place of the
  /// screen, in cells, until the end: every present and every key wait
  /// brings the window up to date with it, and a change of the window's
  /// size is read as the extended key scan::kWindowChanged, for the caller
  /// to make the page anew. The caller keeps it alive, and takes it away
  /// (null) before it goes: the window then keeps the last page painted,
  /// and the screen is not shown again.
  virtual void ShowPage(const Page* page) { (void)page; }
  /// The window's size in cells, as last heard from the terminal.
  virtual WindowCells Window() const { return {}; }
  /// Whether a key (or the start of one) has been typed and not read yet.
  virtual bool KeyWaiting() { return false; }
  /// Lowers the break flag: the break stopped work in hand (a long
  /// search), not the program.
  virtual void ClearBreak() {}
  /// Drops keys typed but not read yet.
  virtual void DiscardInput() = 0;
  /// Pans the rows in view, as `pan` says. False when the window shows
  /// every row of the screen: nothing to pan.
  virtual bool PanView(Pan /*pan*/) { return false; }
  /// Raised when the user asks for a break (Ctrl-C); read after every key
  /// read and every write, so it must be cheap.
  virtual const volatile sig_atomic_t* BreakFlag() const = 0;
  /// The code page of the screen's bytes, and whether the blink bit is a
  /// bright background (iCE colours), from now on: 437 and blinking until
  /// told otherwise. A terminal that shows glyphs repaints them all when
  /// either changes.
  virtual void SetLook(const CodePage& page, bool ice) { (void)page, (void)ice; }
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_TERMINAL_H_

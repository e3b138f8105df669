// Brings a terminal that shows images up to date with the Screen as the
// VGA picture: the bytes to send, in the kitty graphics protocol or as DEC
// sixel. Like the Painter it knows escape sequences but owns no device; the
// pixels come from a PictureSource.
//
// The picture is sent again only when the screen's cells or its cursor
// changed, or the terminal lost it (a resize, a resume); blinking cells
// blink: with kitty as an animation of two frames the terminal runs itself,
// with sixel by drawing the rows that hold them again at each change of
// phase.
#ifndef MVIEW_CONSOLE_PICTURE_PAINTER_H_
#define MVIEW_CONSOLE_PICTURE_PAINTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "console/picture_source.h"
#include "console/screen.h"

namespace mview {

class PicturePainter {
 public:
  enum class Protocol { kKitty, kSixel };
  /// The kitty image id of the screen's picture, the one id used.
  static constexpr uint32_t kImageId = 1;
  /// Each phase of the blink: the PC showed and hid blinking cells about
  /// 1.9 times a second.
  static constexpr int kBlinkMs = 267;
  /// A long draw's picture is sent again at most this often.
  static constexpr int kProgressMs = 250;
  /// The picture's height, the same for every screen; its width is the
  /// source's cells (PictureWidth).
  static constexpr int kHeight = kRows * 16;
  /// The width of `source`'s pictures (a null source: 9-pixel cells).
  static int PictureWidth(const PictureSource* source) {
    return kColumns * (source != nullptr ? source->cell_width() : 9);
  }

  PicturePainter(Protocol protocol, PictureSource* source)
      : protocol_(protocol), source_(source) {}

  /// Whether the picture stands alone, the terminal having said that it
  /// shows pictures: then a new picture goes onto a cleared window, in place
  /// of the cells; else over the cells, which stay for a terminal that shows
  /// none. A change sends the picture again.
  void set_alone(bool alone) {
    if (alone != alone_) known_ = false;
    alone_ = alone;
  }
  /// Appends to `out` what makes the terminal show `screen` as the
  /// picture, at the window's top left (alone, or over the cells: see
  /// set_alone), and returns true; or, when the picture cannot stand (`fits` is false, or
  /// no picture can be had), appends what takes any picture away and
  /// returns false: the caller then paints cells, from a cleared window. `progress`: a repaint during a
  /// long draw, which may wait. `now_ms` is any steady clock.
  bool Paint(const Screen& screen, bool fits, bool progress, int64_t now_ms, std::string& out);
  /// At the end: `screen`'s picture in place of the one shown, without the
  /// cursor (the terminal's own goes below it) and with blinking cells
  /// visible. False, with nothing shown, when no picture is (any more):
  /// then the caller paints cells.
  bool Finish(const Screen& screen, int64_t now_ms, std::string& out);
  /// The code page of the screen's bytes and whether the blink bit is a
  /// bright background (iCE colours) from now on: 437 and blinking at
  /// first. A change sends the picture again.
  void SetLook(const CodePage& page, bool ice) {
    if (&page != page_ || ice != ice_ || page.given() != given_) known_ = false;
    page_ = &page;
    ice_ = ice;
    given_ = page.given();
  }
  /// The terminal no longer shows what was sent (a resize, a resume): the
  /// next Paint sends it all.
  void Invalidate() { known_ = false; }
  /// Milliseconds from `now_ms` until Paint has a blink to draw; -1 when
  /// nothing is due.
  int64_t MsUntilDue(int64_t now_ms) const;
  /// Whether the terminal shows the picture now.
  bool shown() const { return shown_; }
  /// Whether no picture can be had any more.
  bool broken() const { return broken_; }
  /// The window row (0-based) just below the picture, for cells
  /// `cell_height` pixels high (unknown: 0, taken as 16).
  static int RowBelow(int cell_height);

 private:
  bool Draw(const Screen& screen, const PictureSource::Look& look,
            PictureSource::Picture* picture);
  void SendPicture(const Screen& screen, int64_t now_ms, bool cursor, std::string& out);
  void SendBlinkPhase(const Screen& screen, int64_t now_ms, std::string& out);
  void TakeAway(std::string& out);

  Protocol protocol_;
  PictureSource* source_;
  bool broken_ = false;
  const CodePage* page_ = &Cp437();
  bool ice_ = false;
  int given_ = 0;  // of a UTF-8 page, when the picture was sent
  bool shown_ = false;   // the terminal shows a picture of ours
  bool known_ = false;   // ... and it is the one of the cells below
  bool alone_ = false;
  Cell cells_[kRows][kColumns] = {};
  int cursor_row_ = 0, cursor_column_ = 0;
  int64_t sent_at_ = 0;
  // Kitty: the image shown has the blink's second frame.
  bool animated_ = false;
  // Sixel: the pixel rows of the cell rows with blinking cells, the phase
  // shown and when the next is due.
  std::vector<bool> blink_rows_;
  bool blinking_ = false;
  bool blink_hidden_ = false;
  int64_t blink_due_ = 0;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PICTURE_PAINTER_H_

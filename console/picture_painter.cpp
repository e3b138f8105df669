#include "console/picture_painter.h"

#include <algorithm>

#include "console/graphics.h"
#include "console/painter.h"

namespace mview {
namespace {

bool HasBlink(const Screen& screen) {
  for (int r = 1; r <= kRows; ++r) {
    const RowCells row = screen.Row(r);
    for (uint8_t a : row.attr) {
      if (a & 0x80) return true;
    }
  }
  return false;
}

}  // namespace

int PicturePainter::RowBelow(int cell_height) {
  const int h = cell_height > 0 ? cell_height : 16;
  return (kHeight + h - 1) / h;
}

int64_t PicturePainter::MsUntilDue(int64_t now_ms) const {
  if (protocol_ != Protocol::kSixel || !known_ || !blinking_) return -1;
  return std::max<int64_t>(0, blink_due_ - now_ms);
}

bool PicturePainter::Draw(const Screen& screen, const PictureSource::Look& look,
                          PictureSource::Picture* picture) {
  const int width = PictureWidth(source_);
  const size_t pixels = static_cast<size_t>(width) * kHeight;
  const PictureSource::Form form = look.form;
  if (!broken_ && source_ != nullptr && source_->Draw(screen, look, picture) &&
      picture->pixels.width == width && picture->pixels.height == kHeight &&
      (form == PictureSource::Form::kPng ? !picture->png.empty()
                                         : picture->pixels.pixels.size() == pixels)) {
    return true;
  }
  broken_ = true;
  return false;
}

void PicturePainter::TakeAway(std::string& out) {
  if (shown_ && protocol_ == Protocol::kKitty) out += KittyDelete(kImageId);
  shown_ = known_ = blinking_ = animated_ = false;
}

void PicturePainter::SendPicture(const Screen& screen, int64_t now_ms, bool cursor,
                                 std::string& out) {
  const bool kitty = protocol_ == Protocol::kKitty;
  PictureSource::Look look;
  look.form = kitty ? PictureSource::Form::kPng : PictureSource::Form::kPixels;
  look.cursor = cursor;
  look.page = page_;
  look.ice = ice_;
  given_ = page_->given();
  PictureSource::Picture picture, hidden;
  // In iCE colours the blink bit is a background: nothing blinks.
  const bool blink = !ice_ && HasBlink(screen);
  if (!Draw(screen, look, &picture)) return;
  look.blink_hidden = true;
  if (blink && kitty && !Draw(screen, look, &hidden)) return;
  // The terminal's cursor goes (the picture has its own); the cells go too
  // where the picture stands alone, else they stay under it, for a
  // terminal that shows no picture.
  out += "\x1b[?25l\x1b[0m\x1b[H";
  if (alone_ && (!shown_ || !known_)) out += "\x1b[2J\x1b[H";
  if (kitty) {
    // kitty keeps an image's later frames when its first is sent again: a
    // picture that blinked goes first, frames and all.
    if (animated_) out += KittyDelete(kImageId);
    out += KittyShow(kImageId, picture.png);
    if (blink) out += KittyBlink(kImageId, hidden.png, kBlinkMs);
    animated_ = blink;
  } else {
    out += EncodeSixel(picture.pixels, kVgaPalette);
    blink_rows_.assign(kHeight, false);
    for (int r = 1; r <= kRows; ++r) {
      const RowCells row = screen.Row(r);
      if (std::any_of(row.attr, row.attr + kColumns, [](uint8_t a) { return (a & 0x80) != 0; })) {
        std::fill_n(blink_rows_.begin() + (r - 1) * 16, 16, true);
      }
    }
    blinking_ = blink;
    blink_hidden_ = false;
    blink_due_ = now_ms + kBlinkMs;
  }
  for (int r = 0; r < kRows; ++r) {
    const RowCells row = screen.Row(r + 1);
    for (int c = 0; c < kColumns; ++c) cells_[r][c] = Cell{row.ch[c], row.attr[c]};
  }
  cursor_row_ = screen.cursor_row();
  cursor_column_ = screen.cursor_column();
  shown_ = known_ = true;
  sent_at_ = now_ms;
}

void PicturePainter::SendBlinkPhase(const Screen& screen, int64_t now_ms, std::string& out) {
  PictureSource::Picture picture;
  PictureSource::Look look;
  look.blink_hidden = !blink_hidden_;
  look.page = page_;
  if (!Draw(screen, look, &picture)) return;
  blink_hidden_ = !blink_hidden_;
  out += "\x1b[H";
  out += EncodeSixel(picture.pixels, kVgaPalette, blink_rows_);
  // Keep the rate; after a long stall start afresh rather than catch up.
  blink_due_ += kBlinkMs;
  if (blink_due_ <= now_ms) blink_due_ = now_ms + kBlinkMs;
}

bool PicturePainter::Finish(const Screen& screen, int64_t now_ms, std::string& out) {
  if (!shown_ || broken_) return false;
  SendPicture(screen, now_ms, false, out);
  if (broken_) {
    TakeAway(out);
    return false;
  }
  blinking_ = false;
  return true;
}

bool PicturePainter::Paint(const Screen& screen, bool fits, bool progress, int64_t now_ms,
                           std::string& out) {
  if (broken_ || !fits) {
    TakeAway(out);
    return false;
  }
  // A UTF-8 file's page gives its bytes characters as it is read.
  if (page_->given() != given_) known_ = false;
  bool same = known_ && screen.cursor_row() == cursor_row_ &&
              screen.cursor_column() == cursor_column_;
  for (int r = 0; same && r < kRows; ++r) {
    const RowCells row = screen.Row(r + 1);
    for (int c = 0; c < kColumns; ++c) {
      if (!(cells_[r][c] == Cell{row.ch[c], row.attr[c]})) {
        same = false;
        break;
      }
    }
  }
  if (same) {
    if (blinking_ && now_ms >= blink_due_) SendBlinkPhase(screen, now_ms, out);
  } else if (!(progress && known_ && now_ms - sent_at_ < kProgressMs)) {
    SendPicture(screen, now_ms, true, out);
  }
  if (broken_) {
    TakeAway(out);
    return false;
  }
  return true;
}

}  // namespace mview

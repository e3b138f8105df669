/*
 * Follows the bytes sent to a terminal through a small state machine, so that output cut at some
 * byte can be closed properly. Advance takes the bytes in the order they are written and keeps its
 * state between calls, so a sequence may span several of them. EndString notes whether a finished
 * kitty command announced another chunk. Ending reads that state, without changing it, to build
 * the bytes that complete or abandon what is open.
 */
#include "console/output_state.h"

#include <cstdint>

#include "console/graphics.h"
#include "console/picture_painter.h"

namespace mview {
namespace {

constexpr char kEsc = '\x1b';

// Whether `keys` (a kitty command's, comma separated) holds `key`.
bool HasKey(const std::string& keys, std::string_view key) {
  size_t at = 0;
  // Pieces are compared whole, so m=1 does not match m=10. The last piece sets `at` to size + 1,
  // which ends the loop; empty `keys` gives one empty piece.
  while (at <= keys.size()) {
    size_t comma = keys.find(',', at);
    if (comma == std::string::npos) comma = keys.size();
    if (std::string_view(keys).substr(at, comma - at) == key) return true;
    at = comma + 1;
  }
  return false;
}

}  // namespace

// A string that is not kitty's leaves the transfer flags alone, so an OSC between two chunks does
// not close the transfer.
void OutputState::EndString() {
  if (kitty_) {
    transfer_open_ = HasKey(keys_, "m=1");
    if (transfer_open_) transfer_frame_ = HasKey(keys_, "a=f");
  }
  kitty_ = false;
  in_keys_ = false;
  keys_.clear();
  state_ = kGround;
}

void OutputState::Advance(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    // CAN and SUB abandon a sequence (not a string).
    if ((b == 0x18 || b == 0x1A) && (state_ == kEscape || state_ == kEscapeIntermediate ||
                                     state_ == kCsi)) {
      state_ = kGround;
      continue;
    }
    switch (state_) {
      case kGround:
        if (ch == kEsc) {
          state_ = kEscape;
        } else if (utf8_ && b >= 0xC0 && b <= 0xF7) {
          state_ = kUtf8;
          // Continuation bytes still to come: 0xE2 leads a character of three bytes, so 2.
          utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        }
        break;
      case kUtf8:
        // Only a continuation byte counts down: after E2, 82 leaves 1 and stays here, AC leaves 0
        // and returns to ground. An ESC breaking in starts a sequence.
        if ((b & 0xC0) == 0x80 && --utf8_left_ > 0) break;
        state_ = kGround;
        if ((b & 0xC0) != 0x80 && ch == kEsc) state_ = kEscape;
        break;
      case kEscape:
        if (ch == '[') {
          state_ = kCsi;
        } else if (ch == 'P' || ch == '_' || ch == ']' || ch == '^' || ch == 'X') {
          state_ = kString;
          kitty_ = false;
          in_keys_ = ch == '_';
          keys_.clear();
        } else if (b >= 0x20 && b <= 0x2F) {
          state_ = kEscapeIntermediate;
        } else if (ch != kEsc) {
          state_ = kGround;
        }
        break;
      case kEscapeIntermediate:
        if (b >= 0x30 && b <= 0x7E) state_ = kGround;
        if (ch == kEsc) state_ = kEscape;
        break;
      case kCsi:
        if (b >= 0x40 && b <= 0x7E) state_ = kGround;
        if (ch == kEsc) state_ = kEscape;
        break;
      case kString:
        if (ch == kEsc) {
          state_ = kStringEscape;
        } else if (ch == '\a' && !kitty_) {
          EndString();  // BEL ends an OSC
        } else if (in_keys_) {
          // An APC's first byte says whether it is kitty's; its keys run to ';'.
          if (!kitty_ && keys_.empty() && ch == 'G') {
            kitty_ = true;
          } else if (!kitty_ || ch == ';' || keys_.size() >= 256) {
            // The payload after ';' is not stored; keys_ stays as it is until EndString reads it.
            in_keys_ = false;
          } else {
            keys_ += ch;
          }
        }
        break;
      case kStringEscape:
        if (ch == '\\') {
          EndString();
        } else if (ch != kEsc) {
          state_ = kString;
        }
        break;
    }
  }
}

std::string OutputState::Ending(std::string_view unwritten) const {
  std::string out;
  switch (state_) {
    case kGround:
      break;
    case kUtf8:
      // Finishes the character from the bytes that were to follow: cut after E2 with 82 AC x
      // unwritten, it adds 82 AC and leaves x.
      for (size_t i = 0; i < unwritten.size() && static_cast<int>(i) < utf8_left_; ++i) {
        if ((static_cast<uint8_t>(unwritten[i]) & 0xC0) != 0x80) break;
        out += unwritten[i];
      }
      break;
    case kEscape:
    case kEscapeIntermediate:
    case kCsi:
      out += '\x18';  // CAN: the sequence is abandoned
      break;
    case kString:
      out += "\x1b\\";
      break;
    case kStringEscape:
      // The ESC of the terminator is already out; only its second half is owed.
      out += '\\';
      break;
  }
  // A kitty transfer cut, inside a chunk or between two: its last chunk,
  // empty, where one announced more (the terminal waits for it), then the
  // image taken away, whatever of it came.
  const bool in_kitty = (state_ == kString || state_ == kStringEscape) && kitty_;
  if (in_kitty || transfer_open_) {
    // Inside a command its own keys decide, since the terminator added above completes it: without
    // m=1 it was the last chunk, and only the delete follows. Between commands the flags of the
    // last finished chunk decide.
    const bool open = in_kitty ? HasKey(keys_, "m=1") : transfer_open_;
    const bool frame = in_kitty ? HasKey(keys_, "a=f") : transfer_frame_;
    if (open) out += frame ? "\x1b_Ga=f,m=0,q=2\x1b\\" : "\x1b_Gm=0,q=2\x1b\\";
    out += KittyDelete(PicturePainter::kImageId);
  }
  return out;
}

// utf8_ is kept: it governs how bytes are read and is no part of an open sequence.
void OutputState::Reset() {
  state_ = kGround;
  utf8_left_ = 0;
  kitty_ = false;
  in_keys_ = false;
  keys_.clear();
  transfer_open_ = false;
  transfer_frame_ = false;
}

}  // namespace mview

// The stream walk's rules, a byte at a time (viewer/stream_walk.h): the
// plain form, which the fast form (viewer/stream_runs_inl.h) must equal.
// Included where a walk is instantiated for a target.
#ifndef MVIEW_VIEWER_STREAM_WALK_INL_H_
#define MVIEW_VIEWER_STREAM_WALK_INL_H_

#include <algorithm>
#include <iterator>

#include "viewer/stream_walk.h"

namespace mview {
namespace stream_bytes {

inline constexpr uint8_t kEndOfFile = 26;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kMusicEnd = 14;
inline constexpr int kTabWidth = 8;

// SGR's colours 0-7 (black, red, green, yellow, blue, magenta, cyan, white)
// as the PC numbers them (black, blue, green, cyan, red, magenta, brown,
// light grey).
inline constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace stream_bytes

template <DrawTarget Target>
StreamWalk<Target>::StreamWalk(Target& target, StreamFormat format, uint8_t attr, bool ice,
                               StreamRows rows)
    : target_(target),
      format_(format),
      rows_(rows),
      ice_(ice),
      foreground_(attr & 7),
      background_((attr >> 4) & 7),
      bright_((attr & 8) != 0),
      blink_((attr & 0x80) != 0) {
  TakeAttribute();
  PlaceCursor();
}

template <DrawTarget Target>
bool StreamWalk<Target>::FeedPlainly(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!Step(bytes[i])) return false;
  }
  return state_ != State::kEnded;
}

// One byte by the rules; false once the file has ended.
template <DrawTarget Target>
bool StreamWalk<Target>::Step(uint8_t b) {
  using namespace stream_bytes;
  // TYPE stops at byte 26 whatever the driver is in the middle of.
  if (state_ == State::kEnded) return false;
  if (b == kEndOfFile) {
    if (state_ == State::kEscape) Glyph(kEscape);
    state_ = State::kEnded;
    return false;
  }
  switch (state_) {
    case State::kText:
      Text(b);
      break;
    case State::kEscape:
      if (b == '[') {
        state_ = State::kSequence;
        prefix_ = 0;
        count_ = 0;
        digits_ = 0;
        any_byte_ = false;
        std::fill(std::begin(values_), std::end(values_), -1);
      } else {
        // ESC alone is the glyph ←, and the byte after it is itself.
        state_ = State::kText;
        Glyph(kEscape);
        Text(b);
      }
      break;
    case State::kSequence:
      Sequence(b);
      break;
    case State::kMusic:
      if (b == kMusicEnd || ++music_ >= kMaxMusic) state_ = State::kText;
      break;
    case State::kEnded:
      return false;
  }
  return true;
}

template <DrawTarget Target>
void StreamWalk<Target>::Finish() {
  if (state_ == State::kEscape) Glyph(stream_bytes::kEscape);
  state_ = State::kEnded;
}

template <DrawTarget Target>
void StreamWalk<Target>::Text(uint8_t byte) {
  using namespace stream_bytes;
  switch (byte) {
    case kEscape:
      if (format_ == StreamFormat::kAnsi) {
        state_ = State::kEscape;
      } else {
        Glyph(byte);
      }
      return;
    case kReturnByte:
      column_ = 1;
      PlaceCursor();
      return;
    case kLineFeedByte:
      // A line feed alone ends a line here: to the next row's start.
      column_ = 1;
      LineDown();
      return;
    case kTab:
      for (int n = kTabWidth - (column_ - 1) % kTabWidth; n > 0; --n) Glyph(' ');
      return;
    case kBackspaceByte:
      if (column_ > 1) --column_;
      PlaceCursor();
      return;
    case kBellByte:
      target_.RingBells(1);
      return;
    default:
      Glyph(byte);
  }
}

template <DrawTarget Target>
void StreamWalk<Target>::Glyph(uint8_t byte) {
  Drew(row_);
  // Column 80 takes the cursor to the next row at once, as the PC's driver
  // did: 80 characters and CR LF leave an empty row. The target moves on
  // from a drawn byte as the walk does, but at a last row that neither
  // scrolls nor runs out, or where wrapping is off.
  if (column_ < kColumns) {
    target_.WriteChar(byte);
    ++column_;
  } else if (!wraps_) {
    target_.WriteInPlace(byte);
  } else if (row_ < rows_.last || rows_.scrolls) {
    target_.WriteChar(byte);
    column_ = 1;
    if (row_ < rows_.last) {
      ++row_;
      Settle();
    }
  } else {
    target_.WriteInPlace(byte);
    column_ = 1;
    PlaceCursor();
  }
}

template <DrawTarget Target>
void StreamWalk<Target>::LineDown() {
  if (row_ < rows_.last) {
    ++row_;
    PlaceCursor();
    Settle();
    return;
  }
  if (rows_.scrolls) target_.ScrollUp();
  PlaceCursor();
}

// Plain text never goes up again: the rows above the cursor are final.
template <DrawTarget Target>
void StreamWalk<Target>::Settle() {
  if constexpr (requires(Target& t) { t.StartLine(int64_t{1}); }) {
    if (format_ == StreamFormat::kPlain) target_.StartLine(row_);
  }
}

template <DrawTarget Target>
void StreamWalk<Target>::Sequence(uint8_t b) {
  if (!any_byte_ && (b == 'M' || b == 'N')) {
    state_ = State::kMusic;  // the notes to play, up to byte 14
    music_ = 0;
    return;
  }
  const bool first = !any_byte_;
  any_byte_ = true;
  if (first && (b == '?' || b == '=' || b == '<' || b == '>')) {
    prefix_ = static_cast<char>(b);
  } else if (b >= '0' && b <= '9') {
    if (count_ == 0) count_ = 1;
    int& value = values_[count_ - 1 < kMaxParameters ? count_ - 1 : 0];
    if (count_ <= kMaxParameters && digits_ < kMaxDigits) {
      value = (value < 0 ? 0 : value) * 10 + (b - '0');
      ++digits_;
    }
  } else if (b == ';') {
    if (count_ == 0) count_ = 1;  // the first parameter left out
    if (count_ <= kMaxParameters) ++count_;
    digits_ = 0;
  } else if (stream_bytes::IsFinal(b)) {
    state_ = State::kText;
    Perform(b);
  } else if (b < 0x20 || b > 0x7E) {
    // No sequence holds this: it ends the sequence and is itself.
    state_ = State::kText;
    Text(b);
  }
  // Anything else (intermediates, other parameter bytes) is passed over.
}

template <DrawTarget Target>
int StreamWalk<Target>::Parameter(int i, int otherwise) const {
  if (i >= count_ || i >= kMaxParameters || values_[i] < 0) return otherwise;
  return values_[i];
}

template <DrawTarget Target>
void StreamWalk<Target>::Perform(uint8_t final_byte) {
  if (final_byte == 'h' || final_byte == 'l') {
    const bool on = final_byte == 'h';
    for (int i = 0; i < std::max(count_, 1) && i < kMaxParameters; ++i) {
      const int mode = Parameter(i, 0);
      if (mode == 7) wraps_ = on;  // =7h, ?7h and 7h alike
      if (mode == 33 && prefix_ == '?') ice_ = on;
    }
    TakeAttribute();
    return;
  }
  if (prefix_ != 0) return;  // no private sequence of the driver's acts
  const int64_t last_row = rows_.last;
  auto steps = [this] { return std::max(1, Parameter(0, 1)); };
  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = std::clamp<int64_t>(Parameter(0, 1), 1, last_row);
      column_ = std::clamp(Parameter(1, 1), 1, kColumns);
      break;
    case 'A':
      row_ = std::max<int64_t>(1, row_ - steps());
      break;
    case 'B':
      row_ = std::min<int64_t>(last_row, row_ + steps());
      break;
    case 'C':
      column_ = std::min(kColumns, column_ + steps());
      break;
    case 'D':
      column_ = std::max(1, column_ - steps());
      break;
    case 's':
      saved_column_ = column_;
      saved_row_ = row_;
      return;
    case 'u':
      column_ = saved_column_;
      row_ = std::min(saved_row_, last_row);
      break;
    case 'J':
    case 'K':
      Erase(final_byte);
      return;
    case 'm':
      SelectGraphics();
      return;
    default:
      return;  // unknown, and 6n, which is never answered
  }
  PlaceCursor();
}

// ED and EL in the current attribute: the screen's rows, or on a picture
// the rows drawn so far.
template <DrawTarget Target>
void StreamWalk<Target>::Erase(uint8_t final_byte) {
  const int mode = Parameter(0, 0);
  if (final_byte == 'J') {
    const int64_t bottom = rows_.scrolls ? rows_.last : std::max(drawn_, row_);
    switch (mode) {
      case 0:
        target_.ClearToLineEnd();
        Drew(row_);
        EraseRows(row_ + 1, bottom);
        return;
      case 1:
        EraseRows(1, row_ - 1);
        target_.ClearToLineStart();
        Drew(row_);
        return;
      case 2:
        // Every row the target holds, the cursor home.
        target_.ClearScreen();
        row_ = 1;
        column_ = 1;
        PlaceCursor();
        return;
      default:
        return;
    }
  }
  switch (mode) {
    case 0:
      target_.ClearToLineEnd();
      break;
    case 1:
      target_.ClearToLineStart();
      break;
    case 2:
      target_.MoveCursor(1, static_cast<typename Target::Row>(row_));
      target_.ClearToLineEnd();
      PlaceCursor();
      break;
    default:
      return;
  }
  Drew(row_);
}

// Rows `from` to `to` blank in the text attribute, the cursor kept.
template <DrawTarget Target>
void StreamWalk<Target>::EraseRows(int64_t from, int64_t to) {
  if (from > to) return;
  for (int64_t r = from; r <= to; ++r) {
    target_.MoveCursor(1, static_cast<typename Target::Row>(r));
    target_.ClearToLineEnd();
  }
  Drew(to);
  PlaceCursor();
}

template <DrawTarget Target>
void StreamWalk<Target>::SelectGraphics() {
  for (int i = 0; i < std::max(count_, 1) && i < kMaxParameters; ++i) {
    const int p = Parameter(i, 0);
    if (p >= 30 && p <= 37) {
      foreground_ = stream_bytes::kPcColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      background_ = stream_bytes::kPcColour[p - 40];
    } else {
      switch (p) {
        case 0:
          foreground_ = 7;
          background_ = 0;
          bright_ = blink_ = reverse_ = concealed_ = false;
          break;
        case 1: bright_ = true; break;
        case 5: blink_ = true; break;
        case 7: reverse_ = true; break;
        case 8: concealed_ = true; break;
        case 21:
        case 22: bright_ = false; break;
        case 25: blink_ = false; break;
        case 27: reverse_ = false; break;
        default: break;
      }
    }
  }
  TakeAttribute();
}

template <DrawTarget Target>
uint8_t StreamWalk<Target>::Attribute() const {
  int fg = foreground_ | (bright_ ? 8 : 0);
  int bg = background_;
  if (reverse_) {
    // Swapped, the bright bit staying with the foreground.
    fg = background_ | (bright_ ? 8 : 0);
    bg = foreground_;
  }
  // Concealed: the foreground in the background's colour, bright too where
  // the blink bit brightens the background.
  if (concealed_) fg = bg | (ice_ && blink_ ? 8 : 0);
  return static_cast<uint8_t>((blink_ ? 0x80 : 0) | bg << 4 | fg);
}

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_WALK_INL_H_

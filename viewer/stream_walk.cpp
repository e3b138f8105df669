#include "viewer/stream_walk.h"

#include <algorithm>
#include <iterator>

#include "console/screen.h"

namespace mview {
namespace {

constexpr uint8_t kEndOfFile = 26;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kMusicEnd = 14;
constexpr int kTabWidth = 8;

// SGR's colours 0-7 (black, red, green, yellow, blue, magenta, cyan, white)
// as the PC numbers them (black, blue, green, cyan, red, magenta, brown,
// light grey).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

StreamWalk::StreamWalk(StreamCells& cells, StreamFormat format, uint8_t attr, bool ice)
    : cells_(cells),
      format_(format),
      ice_(ice),
      foreground_(attr & 7),
      background_((attr >> 4) & 7),
      bright_((attr & 8) != 0),
      blink_((attr & 0x80) != 0) {}

bool StreamWalk::Feed(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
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
  }
  return state_ != State::kEnded;
}

void StreamWalk::Finish() {
  if (state_ == State::kEscape) Glyph(kEscape);
  state_ = State::kEnded;
}

void StreamWalk::Text(uint8_t byte) {
  switch (byte) {
    case kEscape:
      if (format_ == StreamFormat::kAnsi) {
        state_ = State::kEscape;
      } else {
        Glyph(byte);
      }
      return;
    case 13:
      column_ = 1;
      return;
    case 10:
      // A line feed alone ends a line here: to the next row's start.
      column_ = 1;
      LineDown();
      return;
    case 9:
      for (int n = kTabWidth - (column_ - 1) % kTabWidth; n > 0; --n) Glyph(' ');
      return;
    case 8:
      if (column_ > 1) --column_;
      return;
    case 7:
      cells_.Ring();
      return;
    default:
      Glyph(byte);
  }
}

void StreamWalk::Glyph(uint8_t byte) {
  cells_.Set(column_, row_, byte, Attribute());
  Drew(row_);
  // Column 80 takes the cursor to the next row at once, as the PC's driver
  // did: 80 characters and CR LF leave an empty row.
  if (column_ < kColumns) {
    ++column_;
  } else if (wraps_) {
    column_ = 1;
    LineDown();
  }
}

void StreamWalk::LineDown() {
  if (row_ < cells_.rows()) {
    ++row_;
    // Plain text never goes up again: the rows above are final.
    if (format_ == StreamFormat::kPlain) cells_.Settled(row_);
  } else if (cells_.scrolls()) {
    cells_.ScrollUp(Attribute());
  }
}

void StreamWalk::Sequence(uint8_t b) {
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
  } else if (IsFinal(b)) {
    state_ = State::kText;
    Perform(b);
  } else if (b < 0x20 || b > 0x7E) {
    // No sequence holds this: it ends the sequence and is itself.
    state_ = State::kText;
    Text(b);
  }
  // Anything else (intermediates, other parameter bytes) is passed over.
}

int StreamWalk::Parameter(int i, int otherwise) const {
  if (i >= count_ || i >= kMaxParameters || values_[i] < 0) return otherwise;
  return values_[i];
}

void StreamWalk::Perform(uint8_t final_byte) {
  if (final_byte == 'h' || final_byte == 'l') {
    const bool on = final_byte == 'h';
    for (int i = 0; i < std::max(count_, 1) && i < kMaxParameters; ++i) {
      const int mode = Parameter(i, 0);
      if (mode == 7) wraps_ = on;  // =7h, ?7h and 7h alike
      if (mode == 33 && prefix_ == '?') ice_ = on;
    }
    return;
  }
  if (prefix_ != 0) return;  // no private sequence of the driver's acts
  const int64_t last_row = cells_.rows();
  auto steps = [this] { return std::max(1, Parameter(0, 1)); };
  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = std::clamp<int64_t>(Parameter(0, 1), 1, last_row);
      column_ = std::clamp(Parameter(1, 1), 1, kColumns);
      return;
    case 'A':
      row_ = std::max<int64_t>(1, row_ - steps());
      return;
    case 'B':
      row_ = std::min<int64_t>(last_row, row_ + steps());
      return;
    case 'C':
      column_ = std::min(kColumns, column_ + steps());
      return;
    case 'D':
      column_ = std::max(1, column_ - steps());
      return;
    case 's':
      saved_column_ = column_;
      saved_row_ = row_;
      return;
    case 'u':
      column_ = saved_column_;
      row_ = std::min(saved_row_, last_row);
      return;
    case 'J': {
      // The screen's rows, or on a picture the rows drawn so far.
      const int64_t bottom = cells_.scrolls() ? last_row : std::max(drawn_, row_);
      switch (Parameter(0, 0)) {
        case 0:
          Erase(row_, column_, kColumns);
          for (int64_t r = row_ + 1; r <= bottom; ++r) Erase(r, 1, kColumns);
          return;
        case 1:
          for (int64_t r = 1; r < row_; ++r) Erase(r, 1, kColumns);
          Erase(row_, 1, column_);
          return;
        case 2:
          for (int64_t r = 1; r <= (cells_.scrolls() ? last_row : drawn_); ++r) {
            cells_.Fill(r, 1, kColumns, Attribute());
          }
          row_ = 1;
          column_ = 1;
          return;
        default:
          return;
      }
    }
    case 'K':
      switch (Parameter(0, 0)) {
        case 0:
          Erase(row_, column_, kColumns);
          return;
        case 1:
          Erase(row_, 1, column_);
          return;
        case 2:
          Erase(row_, 1, kColumns);
          return;
        default:
          return;
      }
    case 'm':
      SelectGraphics();
      return;
    default:
      return;  // unknown, and 6n, which is never answered
  }
}

void StreamWalk::Erase(int64_t row, int from, int to) {
  cells_.Fill(row, from, to, Attribute());
  Drew(row);
}

void StreamWalk::SelectGraphics() {
  for (int i = 0; i < std::max(count_, 1) && i < kMaxParameters; ++i) {
    const int p = Parameter(i, 0);
    if (p >= 30 && p <= 37) {
      foreground_ = kPcColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      background_ = kPcColour[p - 40];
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
}

uint8_t StreamWalk::Attribute() const {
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

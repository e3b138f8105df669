// The stream walk's fast form, Feed() (viewer/stream_walk.h): the same
// cells, cursor, bells and attribute as FeedPlainly(), its reference, on
// every target; the tests and the stream fuzzer compare the two.
//
// Why it may cut corners:
// - Runs. Outside an escape sequence every byte but 7, 8, 9, 10, 13, 26
//   (and 27 for ansi) is a glyph drawn at the cursor, one place on, and
//   the target's WritePlain() moves its cursor by exactly those steps
//   (console/cursor_step.h): a run of them is written at once. A run is
//   cut where the plain form does something else than step on: before
//   column 80 with wrapping off, and before column 80 of a last row that
//   neither scrolls nor runs out (a picture's); that byte takes the plain
//   step. A tab is a run of spaces.
// - The last screen. In the plain format on the screen, which scrolls,
//   nothing ever moves the cursor up: a CR or a backspace stays on its
//   row, and every row after the first starts in column 1 (a line feed or
//   a wrap put the cursor there). So a byte is drawn on a row the cursor
//   never comes back to once it has gone down, and once the cursor stands
//   25 rows below every row the screen showed before a piece, the screen
//   holds just the piece's last 25 rows, each scrolled in blank in the
//   one attribute plain text has. Those rows are found from the piece's
//   end; what lies before the first of them only rings its bells. The
//   screen is cleared in that attribute, and the rows drawn from (1, 1):
//   the cursor then ends where the plain form's does, on row 25.
//   Pictures keep every row, so there everything is drawn.
#ifndef MVIEW_VIEWER_STREAM_RUNS_INL_H_
#define MVIEW_VIEWER_STREAM_RUNS_INL_H_

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "viewer/stream_walk.h"
#include "viewer/stream_walk_inl.h"

namespace mview {
namespace stream_bytes {

// The bytes that end a run of glyphs, one bit each (all are below 32).
inline constexpr uint32_t kPlainStops = 1u << kBellByte | 1u << kBackspaceByte | 1u << kTab |
                                        1u << kLineFeedByte | 1u << kReturnByte |
                                        1u << kEndOfFile;
inline constexpr uint32_t kAnsiStops = kPlainStops | 1u << kEscape;

// The first byte of [from, to) whose bit `stops` holds, or `to`. May read
// up to 15 bytes past `to`: the run has room behind it.
inline const uint8_t* FindStop(const uint8_t* from, const uint8_t* to, uint32_t stops) {
#if defined(__SSE2__)
  const __m128i below_32 = _mm_set1_epi8(31);
  for (; from < to; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // Bytes 0 to 31 are where min(byte, 31) is the byte.
    unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below_32), v)));
    while (low != 0) {
      const uint8_t* at = from + __builtin_ctz(low);
      if (at >= to) return to;
      if ((stops >> *at & 1) != 0) return at;
      low &= low - 1;
    }
  }
  return to;
#else
  for (; from < to; ++from) {
    if (*from < 32 && (stops >> *from & 1) != 0) return from;
  }
  return to;
#endif
}

// Blanks for a tab, with room behind them.
inline constexpr uint8_t kTabSpaces[kTabWidth + PaddedBytes::kRoom] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace stream_bytes

template <DrawTarget Target>
bool StreamWalk<Target>::Feed(PaddedBytes bytes) {
  using namespace stream_bytes;
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  const uint32_t stops = format_ == StreamFormat::kAnsi ? kAnsiStops : kPlainStops;
  if (format_ == StreamFormat::kPlain && rows_.scrolls && state_ == State::kText) {
    at = PassOverHidden(at, end);
  }
  while (at < end) {
    if (state_ == State::kText) {
      const uint8_t* stop = FindStop(at, end, stops);
      if (stop > at) {
        at = WriteRun(at, stop);
        continue;
      }
      if (*at == kTab) {
        WriteTab();
        ++at;
        continue;
      }
    }
    if (!Step(*at++)) return false;
  }
  return state_ != State::kEnded;
}

// Glyphs [from, to) written as a run, as far as Glyph() of each would only
// step on; the first not written is returned (at least one is).
template <DrawTarget Target>
const uint8_t* StreamWalk<Target>::WriteRun(const uint8_t* from, const uint8_t* to) {
  const int64_t count = to - from;
  int64_t cells = count;  // how many step on
  if (!wraps_) {
    cells = kColumns - column_;
  } else if (!rows_.scrolls && rows_.last - row_ <= count / kColumns + 1) {
    cells = (rows_.last - row_) * kColumns + (kColumns - column_);
  }
  if (cells <= 0) {
    Glyph(*from);
    return from + 1;
  }
  cells = std::min(cells, count);
  target_.WritePlain(PaddedBytes::WithRoomBehind(from, static_cast<size_t>(cells)));
  const int64_t place = column_ - 1 + cells;
  const int64_t last_on = row_ + (place - 1) / kColumns;  // the run's last glyph's row
  const int64_t down = place / kColumns;
  column_ = static_cast<int>(place % kColumns) + 1;
  if (rows_.scrolls) {
    Drew(std::min(last_on, rows_.last));
    row_ = std::min(row_ + down, rows_.last);
  } else {
    Drew(last_on);
    row_ += down;
    if (down > 0) Settle();
  }
  return from + cells;
}

template <DrawTarget Target>
void StreamWalk<Target>::WriteTab() {
  using namespace stream_bytes;
  const uint8_t* at = kTabSpaces;
  const uint8_t* const end = kTabSpaces + (kTabWidth - (column_ - 1) % kTabWidth);
  while (at < end) at = WriteRun(at, end);
}

// Where drawing [from, to) onto the screen must start for the screen it
// leaves (see the top of this file): `from` unless the piece's last 25 rows
// all lie below the screen as it stands, else the first of them, the
// screen cleared and the bells before it rung.
template <DrawTarget Target>
const uint8_t* StreamWalk<Target>::PassOverHidden(const uint8_t* from, const uint8_t* to) {
  using namespace stream_bytes;
  // Nothing after byte 26 is drawn, and the plain form stops there.
  if (const void* eof = std::memchr(from, kEndOfFile, static_cast<size_t>(to - from))) {
    to = static_cast<const uint8_t*>(eof);
  }
  // Rows from the end back: the piece goes down at least as many rows as
  // are counted after its first line feed, and it must go down far enough
  // that the 25th row from its end was below the screen.
  const size_t need = static_cast<size_t>(std::max<int64_t>(kRows, 2 * kRows - row_));
  if (static_cast<size_t>(to - from) < need) return from;
  std::vector<const uint8_t*> starts;  // the rows' first bytes, the last row first
  std::vector<const uint8_t*> line;
  const uint8_t* line_end = to;
  while (starts.size() < need) {
    const void* feed = memrchr(from, kLineFeedByte, static_cast<size_t>(line_end - from));
    if (feed == nullptr) return from;  // the first line's column is not 1: not counted
    const uint8_t* start = static_cast<const uint8_t*>(feed) + 1;
    // The rows of the line [start, line_end), from column 1 on.
    line.assign(1, start);
    int column = 1;
    for (const uint8_t* p = start; p < line_end; ++p) {
      switch (*p) {
        case kBellByte:
          break;
        case kBackspaceByte:
          if (column > 1) --column;
          break;
        case kReturnByte:
          column = 1;
          break;
        case kTab:
          column += kTabWidth - (column - 1) % kTabWidth;
          if (column > kColumns) {
            column = 1;
            line.push_back(p + 1);
          }
          break;
        default:
          if (column == kColumns) {
            column = 1;
            line.push_back(p + 1);
          } else {
            ++column;
          }
      }
    }
    starts.insert(starts.end(), line.rbegin(), line.rend());
    line_end = start - 1;
  }
  const uint8_t* first = starts[kRows - 1];
  target_.RingBells(static_cast<uint64_t>(std::count(from, first, kBellByte)));
  target_.ClearScreen();
  column_ = 1;
  row_ = 1;
  return first;
}

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_RUNS_INL_H_

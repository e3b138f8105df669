// Keys and the terminal's replies from the bytes read, over time: what
// DecodeKey makes of them, with the waits that tell a key from the start of
// a longer sequence. Pure: the terminal reads, says when, and whether
// replies are expected; tests and the fuzzer play time as they like.
#ifndef MVIEW_CONSOLE_KEY_READER_H_
#define MVIEW_CONSOLE_KEY_READER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/graphics_probe.h"
#include "console/keys.h"

namespace mview {

class KeyReader {
 public:
  /// The wait for the rest of a key after its last byte (a lone ESC is the
  /// Esc key once it ran out), and for the rest of a reply: a string not
  /// ended by then is dropped. The reply's is the window's figure.
  static constexpr int64_t kKeyWaitMs = 40;
  static constexpr int64_t kReplyWaitMs = GraphicsProbe::kReplyWindowMs;
  /// The most bytes a read takes while a reply is or may be under way.
  static constexpr size_t kReadMax = 16384;

  struct Event {
    enum Kind { kNone, kKey, kReply };
    Kind kind = kNone;
    Key key;
    std::string reply;   // in its 7-bit form (8-bit introducers and ST as ESC forms)
    int64_t at = 0;      // when its last byte came
  };

  KeyReader(KeyStrings table, bool utf8) : table_(std::move(table)), utf8_(utf8) {}

  /// `count` bytes came at `now`; `expected`: replies may come.
  void Add(const uint8_t* bytes, size_t count, int64_t now, bool expected);
  /// The next key or reply by `now`; kNone when nothing is there or what
  /// is there waits for more.
  Event Next(int64_t now, bool expected);
  /// Milliseconds from `now` until the wait for what is there runs out; -1
  /// when nothing waits.
  int64_t MsUntilDue(int64_t now) const;
  /// How many bytes the next read takes: outside replies one, so that keys
  /// typed ahead stay in the terminal's input, not in ours, when the
  /// program ends; kReadMax while replies are expected or one is begun.
  size_t ReadSize(bool expected) const;
  /// The bytes there begin a reply (or what may be one), or a reply's rest
  /// is being dropped.
  bool InReply() const;
  /// Bytes read and not yet taken, or keys or replies decided.
  bool HasPending() const { return !input_.empty() || !events_.empty(); }
  /// Drops everything read and not yet taken.
  void Clear();

 private:
  void Decide(int64_t now, bool expected);

  KeyStrings table_;
  bool utf8_;
  std::vector<uint8_t> input_;
  std::deque<Event> events_;
  int64_t last_byte_at_ = 0;
  // The rest of a reply too long to wait for is dropped as it comes, to
  // its final byte or a second of silence.
  bool dropping_ = false;
  bool dropping_csi_ = false;
  // What is there began as a reply while replies were expected.
  bool reply_begun_ = false;
  // What is there waits this long after the last byte (-1: nothing waits).
  int64_t wait_ms_ = -1;
};

/// A reply with 8-bit introducer or terminator in the 7-bit form the
/// graphics probe reads.
std::string SevenBitReply(const uint8_t* bytes, size_t count);

}  // namespace mview

#endif  // MVIEW_CONSOLE_KEY_READER_H_

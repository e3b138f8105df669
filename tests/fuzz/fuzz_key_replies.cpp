// The key decoder while the terminal's replies may come. The input is a
// script: pairs of bytes, each choosing a key or a recorded reply and where
// the read is cut inside it (the high bit: the ESC wait runs out at the
// cut). Decoded as the terminal's read loop does, the keys must be exactly
// the keys of the script, each reply set aside whole. Then the input's own
// bytes go through as they are: every step consumes at least one byte once
// its wait has run out, never more than it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.h"
#include "tests/support/terminal_replies.h"

namespace {

using mview::Decoded;
using mview::DecodeKey;
using mview::Key;
using mview::KeyStrings;

const KeyStrings kTable = {{"\x1bOA", mview::scan::kUp},
                           {"\x1b[3~", mview::scan::kDelete},
                           {"\x1b[[A", mview::scan::kF1},
                           {"\x1bOP", mview::scan::kF1}};

// Keys as terminals send them; the lone ESC is followed by the end of its
// wait, as a key pressed alone is.
const char* const kKeys[] = {"a",         "\r",       "\x7f",  "\x1b[A",   "\x1bOP", "\x1b[3~",
                             "\x1b[1;5C", "\x1b[15~", "\x1bx", "\xc3\xa9", "\x1b"};

struct Reader {
  bool utf8;
  std::string input;
  std::vector<Key> keys;
  std::vector<std::string> replies;
  bool dropping = false;  // the rest of a string cut off, as the terminal drops it

  // Decodes what is there; returns whether it waits on a reply.
  bool Drain(bool final) {
    while (!input.empty()) {
      if (dropping) {
        bool ended = false;
        input.erase(0, mview::StringRest(reinterpret_cast<const uint8_t*>(input.data()),
                                         input.size(), &ended));
        if (!ended) return true;
        dropping = false;
        continue;
      }
      Decoded d = DecodeKey(reinterpret_cast<const uint8_t*>(input.data()), input.size(), kTable,
                            final, utf8, /*replies_expected=*/true);
      if (d.kind == Decoded::kNeedMore) {
        if (final) std::abort();
        return d.reply;
      }
      if (d.used == 0 || d.used > input.size()) std::abort();
      if (d.kind == Decoded::kKey) {
        keys.push_back(d.key);
      } else {
        replies.push_back(input.substr(0, d.used));
      }
      dropping = d.cut_off;
      input.erase(0, d.used);
    }
    return false;
  }
  void Read(const std::string& chunk, bool wait_runs_out) {
    input += chunk;
    const bool reply_wait = Drain(false);
    if (wait_runs_out && !reply_wait && !input.empty()) Drain(true);
  }
};

// The keys of one key string alone.
std::vector<Key> KeysOf(const std::string& bytes, bool utf8) {
  Reader r{utf8, bytes, {}, {}, false};
  r.Drain(true);
  return r.keys;
}

// The recorded replies, and one too long to wait for: only its first
// kReplyStringMax bytes are set aside, the rest dropped.
const std::vector<std::string>& Replies() {
  static const std::vector<std::string> kReplies = [] {
    std::vector<std::string> all = mview::AllTerminalReplies();
    all.push_back("\x1b_G" + std::string(mview::kReplyStringMax + 100, 'A') + "\x1b\\");
    return all;
  }();
  return kReplies;
}

void Script(const uint8_t* data, size_t size, bool utf8) {
  const std::vector<std::string>& replies = Replies();
  const size_t key_count = sizeof kKeys / sizeof kKeys[0];
  Reader reader{utf8, {}, {}, {}, false};
  std::vector<Key> want_keys;
  std::vector<std::string> want_replies;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const size_t choice = data[i] % (key_count + replies.size());
    const bool gap = (data[i + 1] & 0x80) != 0;
    if (choice < key_count) {
      std::string key = kKeys[choice];
      for (const Key& k : KeysOf(key, utf8)) want_keys.push_back(k);
      // A key comes whole; a lone ESC is told by its wait.
      reader.Read(key, key == "\x1b");
      continue;
    }
    const std::string& reply = replies[choice - key_count];
    want_replies.push_back(reply.substr(0, mview::kReplyStringMax));
    size_t cut = (data[i + 1] & 0x7F) * reply.size() / 0x7F;
    // The ESC wait can run out only once the decoder can tell a reply from
    // a key, from its second byte.
    reader.Read(reply.substr(0, cut), gap && cut >= 2);
    reader.Read(reply.substr(cut), false);
  }
  reader.Drain(true);
  if (reader.keys != want_keys || reader.replies != want_replies) std::abort();
}

void Raw(const uint8_t* data, size_t size, bool utf8) {
  size_t at = 0;
  size_t steps = 0;
  while (at < size) {
    Decoded d = DecodeKey(data + at, size - at, kTable, false, utf8, true);
    if (d.kind == Decoded::kNeedMore) {
      d = DecodeKey(data + at, size - at, kTable, true, utf8, true);
      if (d.kind == Decoded::kNeedMore) std::abort();
    }
    if (d.used == 0 || d.used > size - at) std::abort();
    at += d.used;
    if (++steps > size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool utf8 : {false, true}) {
    Script(data, size, utf8);
    Raw(data, size, utf8);
  }
  return 0;
}

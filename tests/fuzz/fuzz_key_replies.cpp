// The reader of keys and replies over time, as the terminal runs it with
// the graphics probe. The input is a script: triples of bytes, each
// choosing a key or a recorded reply, the pause before it, and where the
// read is cut inside it with the pause there. Replies come inside the window
// with pauses under the reply's wait, or outside it under a key's wait;
// kitty's reply at any time with pauses under the reply's wait; a lone ESC
// is followed by the end of its wait. Read so, the keys must be exactly the
// keys of the script, each reply set aside whole. Then the input's own bytes
// go through DecodeKey as they are: every step consumes at least one byte
// once its wait has run out, never more than it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/graphics_probe.h"
#include "console/key_reader.h"
#include "console/keys.h"
#include "tests/support/terminal_replies.h"

namespace {

using mview::Decoded;
using mview::DecodeKey;
using mview::GraphicsProbe;
using mview::Key;
using mview::KeyReader;
using mview::KeyStrings;

const KeyStrings kTable = {{"\x1bOA", mview::scan::kUp},
                           {"\x1b[3~", mview::scan::kDelete},
                           {"\x1b[[A", mview::scan::kF1},
                           {"\x1bOP", mview::scan::kF1}};

// Keys as terminals send them, Cyrillic typed among them.
const char* const kKeys[] = {"a",      "\r",       "\x7f",     "\x1b[A",   "\x1bOP",
                             "\x1b[3~", "\x1b[1;5C", "\x1b[15~", "\x1bx",    "\xc3\xa9",
                             "\x1b",   "\xd0\x9f", "\xd1\x8f", "\xd0\x90"};

// Pauses in milliseconds, around the waits.
const int64_t kPauses[] = {0, 1, 10, 39, 41, 60, 300, 999, 1001, 2500};

// The recorded replies, 8-bit forms, a string broken off by DA1, and one
// too long to wait for: only its first kReplyStringMax bytes are set aside,
// the rest dropped.
const std::vector<std::string>& Replies() {
  static const std::vector<std::string> kReplies = [] {
    std::vector<std::string> all = mview::AllTerminalReplies();
    all.push_back("\x90>|XTerm(379)\x9c");
    all.push_back("\x9b?64;1c");
    all.push_back("\x1b_G" + std::string(mview::kReplyStringMax + 100, 'A') + "\x1b\\");
    all.push_back("\x1b[?" + std::string(mview::kReplyStringMax + 50, '1') + "c");
    return all;
  }();
  return kReplies;
}

struct Run {
  bool utf8;
  KeyReader reader;
  GraphicsProbe probe;
  int64_t now = 0;
  std::vector<Key> keys;
  std::vector<std::string> replies;

  Run(bool u)
      : utf8(u), reader(kTable, u), probe(mview::GraphicsMode::kAuto, mview::GraphicsEnvironment{}) {
    probe.TakeQueries(0);
  }
  void Take() {
    probe.Tick(now);
    for (KeyReader::Event e = reader.Next(now, probe.RepliesExpected(now));
         e.kind != KeyReader::Event::kNone; e = reader.Next(now, probe.RepliesExpected(now))) {
      if (e.kind == KeyReader::Event::kKey) {
        keys.push_back(e.key);
      } else {
        replies.push_back(e.reply);
        probe.OnReply(reinterpret_cast<const uint8_t*>(e.reply.data()), e.reply.size(), e.at);
      }
    }
  }
  // Time passes as the terminal's loop lets it: it wakes when a wait is due.
  void Pass(int64_t ms) {
    const int64_t until = now + ms;
    for (;;) {
      Take();
      int64_t due = reader.MsUntilDue(now);
      int64_t probe_due = probe.MsUntilDue(now);
      if (probe_due >= 0 && (due < 0 || probe_due < due)) due = probe_due;
      if (due < 0 || now + due > until) break;
      now += std::max<int64_t>(due, 1);
    }
    now = until;
    Take();
  }
  void Read(const std::string& bytes) {
    if (bytes.empty()) return;
    reader.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now,
               probe.RepliesExpected(now));
    if (reader.InReply()) probe.NoteReplyBytes(now);
    Take();
  }
};

// The keys of one key string alone, long after the window.
std::vector<Key> KeysOf(const std::string& bytes, bool utf8) {
  Run r(utf8);
  r.Pass(10000);
  r.Read(bytes);
  r.Pass(10000);
  return r.keys;
}

void Script(const uint8_t* data, size_t size, bool utf8) {
  const std::vector<std::string>& replies = Replies();
  const size_t key_count = sizeof kKeys / sizeof kKeys[0];
  const size_t pause_count = sizeof kPauses / sizeof kPauses[0];
  Run run(utf8);
  std::vector<Key> want_keys;
  std::vector<std::string> want_replies;
  for (size_t i = 0; i + 2 < size; i += 3) {
    const size_t choice = data[i] % (key_count + replies.size());
    run.Pass(kPauses[data[i + 1] % pause_count]);
    if (choice < key_count) {
      const std::string key = kKeys[choice];
      // Without UTF-8, 0x90 to 0x9F are the terminal's controls: Cyrillic's
      // second bytes are no keys to type there.
      if (!utf8 && key.size() == 2 && static_cast<uint8_t>(key[1]) < 0xA0 &&
          static_cast<uint8_t>(key[1]) >= 0x90) {
        continue;
      }
      for (const Key& k : KeysOf(key, utf8)) want_keys.push_back(k);
      run.Read(key);
      // A lone ESC is told by its wait running out.
      if (key == "\x1b") run.Pass(KeyReader::kReplyWaitMs);
      continue;
    }
    const std::string& reply = replies[choice - key_count];
    std::string seven = mview::SevenBitReply(reinterpret_cast<const uint8_t*>(reply.data()),
                                             reply.size());
    want_replies.push_back(seven.substr(0, mview::kReplyStringMax));
    const size_t cut = (data[i + 2] & 0x7F) * reply.size() / 0x7F;
    // The pause inside: under the reply's wait inside the window or for
    // kitty's reply, under a key's wait outside it.
    const bool kitty = reply.compare(0, 3, "\x1b_G") == 0;
    const int64_t limit = run.probe.RepliesExpected(run.now) || kitty ? KeyReader::kReplyWaitMs
                                                                      : KeyReader::kKeyWaitMs;
    int64_t pause = kPauses[(data[i + 2] >> 4) % pause_count];
    if (pause >= limit) pause = limit - 1;
    run.Read(reply.substr(0, cut));
    run.Pass(pause);
    run.Read(reply.substr(cut));
  }
  run.Pass(10000);
  if (run.keys != want_keys || run.replies != want_replies) std::abort();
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

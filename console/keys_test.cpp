#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/key_reader.h"
#include "tests/support/terminal_replies.h"

namespace mview {
namespace {

Decoded Decode(const std::string& bytes, bool final = false, const KeyStrings& table = {},
               bool replies_expected = false) {
  return DecodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), table, final,
                   false, replies_expected);
}

TEST(KeysTest, SequencesGiveTheirPcKeys) {
  struct Case {
    std::string bytes;
    Key key;
    size_t used;
  };
  const Case kCases[] = {
      {"a", CharKey('a'), 1},
      {"\x7f", CharKey(8), 1},  // erase key is Backspace
      {"\x08", CharKey(8), 1},
      {"\r", CharKey(13), 1},
      {"\n", CharKey(13), 1},
      {"\xc3\xa9", CharKey(0xC3), 1},             // UTF-8 bytes come one by one
      {std::string(1, '\0'), ExtendedKey(3), 1},  // Ctrl-@ as on the PC
      {"\x1b[A", ExtendedKey(72), 3},
      {"\x1b[B", ExtendedKey(80), 3},
      {"\x1b[C", ExtendedKey(77), 3},
      {"\x1b[D", ExtendedKey(75), 3},
      {"\x1bOA", ExtendedKey(72), 3},
      {"\x1b[H", ExtendedKey(71), 3},
      {"\x1b[F", ExtendedKey(79), 3},
      {"\x1b[1~", ExtendedKey(71), 4},
      {"\x1b[2~", ExtendedKey(82), 4},
      {"\x1b[3~", ExtendedKey(83), 4},
      {"\x1b[4~", ExtendedKey(79), 4},
      {"\x1b[5~", ExtendedKey(73), 4},
      {"\x1b[6~", ExtendedKey(81), 4},
      {"\x1bOP", ExtendedKey(59), 3},
      {"\x1bOS", ExtendedKey(62), 3},
      {"\x1b[15~", ExtendedKey(63), 5},
      {"\x1b[21~", ExtendedKey(68), 5},
      {"\x1b[23~", ExtendedKey(133), 5},
      {"\x1b[24~", ExtendedKey(134), 5},
      {"\x1b[1;5C", ExtendedKey(77), 6},  // modifiers do not change the key
      {"\x1b[[A", ExtendedKey(59), 4},    // Linux console F1
      {"\x1b[[E", ExtendedKey(63), 4},
      {"\x1bx", ExtendedKey(45), 2},      // Alt+X
      {"\x1b[Axyz", ExtendedKey(72), 3},  // what follows is kept
  };
  // Whole keys are the same keys while replies are expected.
  for (bool expected : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + (expected ? " replies expected" : ""));
      Decoded d = Decode(c.bytes, false, {}, expected);
      ASSERT_EQ(d.kind, Decoded::kKey);
      EXPECT_EQ(d.key, c.key);
      EXPECT_EQ(d.used, c.used);
    }
  }
}

TEST(KeysTest, PrefixesWaitThenGiveEscAloneKeepingTheRest) {
  for (const std::string prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[["}) {
    SCOPED_TRACE(testing::PrintToString(prefix));
    EXPECT_EQ(Decode(prefix).kind, Decoded::kNeedMore);
    Decoded d = Decode(prefix, /*final=*/true);
    ASSERT_EQ(d.kind, Decoded::kKey);
    EXPECT_EQ(d.key, CharKey(27));
    EXPECT_EQ(d.used, 1u);
  }
}

// A key the PC had no name for is still a key: the extended key 0. What
// the terminal says of itself is none.
TEST(KeysTest, UnknownKeysAreKeysAndRepliesAreNot) {
  const struct {
    std::string seq;
    bool key;
  } kCases[] = {
      {"\x1b[99~", true},     {"\x1b[200z", true},   {"\x1bOz", true},
      {"\x1b[57;5u", true},   {"\x1b[?1;2c", false}, {"\x1b[>0;276;0c", false},
      {"\x1b[12;40R", false}, {"\x1b[0n", false},    {"\x1b[c", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.seq));
    Decoded d = Decode(c.seq + "x");
    EXPECT_EQ(d.kind, c.key ? Decoded::kKey : Decoded::kIgnored);
    if (c.key) {
      EXPECT_EQ(d.key, ExtendedKey(0));
    }
    EXPECT_EQ(d.used, c.seq.size());
  }
  // Shift-F3 ends in R too, but with 1 first: a key, not a cursor report.
  EXPECT_EQ(Decode("\x1b[1;2R").key, ExtendedKey(scan::kF1 + 2));
}

Key Typed(uint8_t code, const std::string& bytes) {
  Key key = CharKey(code);
  std::memcpy(key.text, bytes.data(), bytes.size());
  key.text_size = static_cast<uint8_t>(bytes.size());
  return key;
}

// In a UTF-8 locale a character is one key, whatever its length.
TEST(KeysTest, AUtf8CharacterIsOneKey) {
  const struct {
    std::string bytes;
    Key key;
    size_t used;
  } kCases[] = {
      {"\xc3\xa9x", Typed(0x82, "\xc3\xa9"), 2},         // é is in CP437
      {"\xe2\x82\xac", Typed(0xFE, "\xe2\x82\xac"), 3},  // € is not: ■
      {"\xe2\x94\x80", Typed(0xC4, "\xe2\x94\x80"), 3},  // ─
      {"\xf0\x9f\x98\x80", Typed(0xFE, "\xf0\x9f\x98\x80"), 4},
      {"a\xc3\xa9", CharKey('a'), 1},
      {"\xff", CharKey(0xFF), 1},      // no UTF-8: the byte
      {"\xa9\xc3", CharKey(0xA9), 1},  // a stray continuation byte
      {"\xc3(", CharKey(0xC3), 1},     // a lead byte without its rest
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Decoded d = DecodeKey(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), {},
                          false, /*utf8=*/true);
    ASSERT_EQ(d.kind, Decoded::kKey);
    EXPECT_EQ(d.key, c.key);
    EXPECT_EQ(d.used, c.used);
  }
  // Cut short, it waits for its rest; what never comes is a key of its own.
  const uint8_t cut[] = {0xe2, 0x82};
  EXPECT_EQ(DecodeKey(cut, 2, {}, false, true).kind, Decoded::kNeedMore);
  Decoded d = DecodeKey(cut, 2, {}, true, true);
  EXPECT_EQ(d.key, CharKey(0xE2));
  EXPECT_EQ(d.used, 1u);
}

TEST(KeysTest, TerminfoStringsComeFirstAndLongestWins) {
  KeyStrings table = {{"\x1b[M", 59}, {"\x1b[MX", 60}};
  EXPECT_EQ(Decode("\x1b[M", false, table).kind, Decoded::kNeedMore);
  Decoded shorter = Decode("\x1b[M", true, table);
  EXPECT_EQ(shorter.key, ExtendedKey(59));
  Decoded longer = Decode("\x1b[MXa", false, table);
  EXPECT_EQ(longer.key, ExtendedKey(60));
  EXPECT_EQ(longer.used, 4u);
}

TEST(KeysTest, EscFollowedByAnotherEscIsOneEscKey) {
  Decoded d = Decode("\x1b\x1b");
  EXPECT_EQ(d.kind, Decoded::kKey);
  EXPECT_EQ(d.key, CharKey(27));
  EXPECT_EQ(d.used, 1u);
}

// What the terminal's reader makes of `chunks` read one after another: the
// keys, and each run of bytes set aside as a reply. With `gap`, the ESC wait
// (not a reply's longer wait) runs out between two chunks.
struct Stream {
  std::vector<Key> keys;
  std::vector<std::string> replies;
};

Stream ReadStream(const std::vector<std::string>& chunks, bool expected, bool gap = false,
                  const KeyStrings& table = {}) {
  Stream out;
  KeyReader reader(table, false);
  int64_t now = 0;
  auto take = [&] {
    for (KeyReader::Event e = reader.Next(now, expected); e.kind != KeyReader::Event::kNone;
         e = reader.Next(now, expected)) {
      if (e.kind == KeyReader::Event::kKey) {
        out.keys.push_back(e.key);
      } else {
        out.replies.push_back(e.reply);
      }
    }
  };
  for (const std::string& chunk : chunks) {
    reader.Add(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), now, expected);
    take();
    now += gap ? KeyReader::kKeyWaitMs : 1;
    take();
  }
  now += 10 * KeyReader::kReplyWaitMs;
  take();
  EXPECT_EQ(reader.MsUntilDue(now), -1) << "still waiting after every wait ran out";
  return out;
}

// Some of xterm's terminfo key strings.
const KeyStrings kXtermKeys = {{"\x1bOA", scan::kUp},
                               {"\x1b[3~", scan::kDelete},
                               {"\x1b[1;2P", scan::kF1},
                               {"\x1bOP", scan::kF1}};

TEST(KeysTest, ARecordedReplyCutAnywhereIsNoKey) {
  for (const std::string& reply : AllTerminalReplies()) {
    for (size_t cut = 1; cut < reply.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(reply) + " cut at " + std::to_string(cut));
      // The rest comes within the ESC wait, as a read cut short brings it.
      Stream s = ReadStream({reply.substr(0, cut), reply.substr(cut) + "x"}, /*expected=*/true);
      EXPECT_EQ(s.keys, std::vector<Key>{CharKey('x')});
      EXPECT_EQ(s.replies, std::vector<std::string>{reply});
      // The rest comes later than the ESC wait: from the second byte on the
      // decoder knows to wait for a reply.
      // So too where the terminal's own key strings begin as the reply does.
      if (cut >= 2) {
        for (const KeyStrings& table : {KeyStrings{}, kXtermKeys}) {
          Stream late =
              ReadStream({reply.substr(0, cut), reply.substr(cut), "x"}, true, /*gap=*/true, table);
          EXPECT_EQ(late.keys, std::vector<Key>{CharKey('x')});
          EXPECT_EQ(late.replies, std::vector<std::string>{reply});
        }
      }
    }
  }
}

// All of the replies of one start-up among keys, the stream cut in two at
// every byte: the keys come out as typed, every reply is set aside whole.
TEST(KeysTest, RepliesAmongKeysCutAnywhereLeaveTheKeys) {
  std::string stream = "a";
  std::vector<std::string> replies;
  const std::string keys_between[] = {"\x1b[A", "b", "\x1bOP", "\r"};
  size_t k = 0;
  for (const std::string& reply : AllTerminalReplies()) {
    stream += reply;
    replies.push_back(reply);
    if (k % 5 == 0) stream += keys_between[(k / 5) % 4];
    ++k;
  }
  stream += "z";
  std::vector<Key> expected = {CharKey('a')};
  for (size_t i = 0, j = 0; i < AllTerminalReplies().size(); ++i) {
    if (i % 5 == 0) {
      static const Key kKeys[] = {ExtendedKey(scan::kUp), CharKey('b'), ExtendedKey(scan::kF1),
                                  CharKey(13)};
      expected.push_back(kKeys[j++ % 4]);
    }
  }
  expected.push_back(CharKey('z'));
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Stream s = ReadStream({stream.substr(0, cut), stream.substr(cut)}, /*expected=*/true);
    EXPECT_EQ(s.keys, expected);
    EXPECT_EQ(s.replies, replies);
  }
  // Whole, they are set aside at any time, expected or not.
  Stream whole = ReadStream({stream}, /*expected=*/false);
  EXPECT_EQ(whole.keys, expected);
  EXPECT_EQ(whole.replies, replies);
}

// Only while replies may come is ESC P, ESC _ or ESC ] a string; otherwise
// those are the keys they were, Alt+P among them.
TEST(KeysTest, StringStartsAreKeysUnlessRepliesAreExpected) {
  EXPECT_EQ(ReadStream({"\x1bP"}, false).keys, std::vector<Key>{ExtendedKey(25)});  // Alt+P
  EXPECT_EQ(ReadStream({"\x1b]"}, false).keys, (std::vector<Key>{CharKey(27), CharKey(']')}));
  EXPECT_EQ(ReadStream({"\x1b_"}, false).keys, (std::vector<Key>{CharKey(27), CharKey('_')}));
  EXPECT_EQ(ReadStream({"\x1bPx"}, false).keys, (std::vector<Key>{ExtendedKey(25), CharKey('x')}));
  for (const std::string start : {"\x1bP", "\x1b_", "\x1b]"}) {
    SCOPED_TRACE(testing::PrintToString(start));
    Decoded d = DecodeKey(reinterpret_cast<const uint8_t*>(start.data()), start.size(), {}, false,
                          false, /*replies_expected=*/true);
    EXPECT_EQ(d.kind, Decoded::kNeedMore);
    EXPECT_TRUE(d.reply);
    // Never ended: dropped when its wait runs out.
    Stream s = ReadStream({start + "abc"}, true);
    EXPECT_TRUE(s.keys.empty());
    EXPECT_EQ(s.replies, std::vector<std::string>{start + "abc"});
  }
  // A lone ESC waits no longer than ever: the ESC key.
  Decoded esc = Decode("\x1b");
  EXPECT_FALSE(esc.reply);
  EXPECT_EQ(ReadStream({"\x1b"}, true).keys, std::vector<Key>{CharKey(27)});
}

TEST(KeysTest, AStringEndsAtItsTerminatorOrIsDropped) {
  // OSC may end in BEL.
  Stream osc = ReadStream({"\x1b]11;rgb:0000/0000/0000\ax"}, true);
  EXPECT_EQ(osc.replies, std::vector<std::string>{"\x1b]11;rgb:0000/0000/0000\a"});
  EXPECT_EQ(osc.keys, std::vector<Key>{CharKey('x')});
  // An ESC that is no ST breaks the string off; what it starts is decoded.
  Stream broken = ReadStream({"\x1bP>|abc\x1b[A"}, true);
  EXPECT_EQ(broken.replies, std::vector<std::string>{"\x1bP>|abc"});
  EXPECT_EQ(broken.keys, std::vector<Key>{ExtendedKey(scan::kUp)});
  // No terminator within the longest string: the first kReplyStringMax
  // bytes are dropped without waiting for more, and the rest as it comes, to
  // its end.
  std::string long_string = "\x1b_G" + std::string(kReplyStringMax, 'A');
  Decoded d = DecodeKey(reinterpret_cast<const uint8_t*>(long_string.data()), long_string.size(),
                        {}, false, false, true);
  EXPECT_EQ(d.kind, Decoded::kIgnored);
  EXPECT_EQ(d.used, kReplyStringMax);
  EXPECT_TRUE(d.cut_off);
  const std::string whole = long_string + std::string(3000, 'B') + "\x1b\\";
  for (size_t cut : {size_t{10}, kReplyStringMax, kReplyStringMax + 1, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    Stream s = ReadStream({whole.substr(0, cut), whole.substr(cut), "x\x1b[A"}, true, true);
    EXPECT_EQ(s.keys, (std::vector<Key>{CharKey('x'), ExtendedKey(scan::kUp)}));
    ASSERT_EQ(s.replies.size(), 1u);
    EXPECT_EQ(s.replies[0], whole.substr(0, kReplyStringMax));
  }
  // A private CSI broken off by another ESC is dropped up to it.
  Stream csi = ReadStream({"\x1b[?62;\x1bOA"}, true);
  EXPECT_EQ(csi.replies, std::vector<std::string>{"\x1b[?62;"});
  EXPECT_EQ(csi.keys, std::vector<Key>{ExtendedKey(scan::kUp)});
}

}  // namespace
}  // namespace mview

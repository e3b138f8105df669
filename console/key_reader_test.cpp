#include "console/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mview {
namespace {

void Add(KeyReader& r, const std::string& bytes, int64_t now, bool expected) {
  r.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, expected);
}

// Outside replies a read takes one byte, so keys typed ahead stay in the
// terminal's input; a reply begun, or the window, takes what is there.
TEST(KeyReaderTest, AKeysBytesAreReadOneByOneOutsideReplies) {
  KeyReader r({}, true);
  EXPECT_EQ(r.ReadSize(false), 1u);
  EXPECT_EQ(r.ReadSize(true), KeyReader::kReadMax);
  Add(r, "\x1b", 0, false);
  EXPECT_EQ(r.ReadSize(false), 1u);  // Esc, an arrow or Alt+P: not known yet
  Add(r, "P", 1, false);
  EXPECT_EQ(r.ReadSize(false), KeyReader::kReadMax);  // a reply's start
  r.Clear();
  Add(r, "\x9b", 0, false);
  EXPECT_EQ(r.ReadSize(false), KeyReader::kReadMax);
}

// The waits over time: a key's 40 ms, a reply's second after its last
// byte; a reply begun in the window is awaited whole after it closed; a
// string without its end is dropped after a second of silence.
TEST(KeyReaderTest, EachWaitRunsFromTheLastByte) {
  {
    KeyReader r({}, true);
    Add(r, "\x1b", 0, false);
    EXPECT_EQ(r.Next(KeyReader::kKeyWaitMs - 1, false).kind, KeyReader::Event::kNone);
    EXPECT_EQ(r.MsUntilDue(KeyReader::kKeyWaitMs - 1), 1);
    const KeyReader::Event e = r.Next(KeyReader::kKeyWaitMs, false);
    EXPECT_EQ(e.kind, KeyReader::Event::kKey);
    EXPECT_EQ(e.key, CharKey(kEscKey));
  }
  {
    // ESC in the window, its rest 900 ms later, the window closed meanwhile.
    KeyReader r({}, true);
    Add(r, "\x1b", 0, true);
    EXPECT_EQ(r.Next(899, false).kind, KeyReader::Event::kNone);
    Add(r, "[?62;c", 900, false);
    const KeyReader::Event e = r.Next(900, false);
    EXPECT_EQ(e.kind, KeyReader::Event::kReply);
    EXPECT_EQ(e.reply, "\x1b[?62;c");
    EXPECT_EQ(e.at, 900);
  }
  {
    // A string growing a byte every 900 ms stays one; silent a second, it
    // is dropped and what follows is a key.
    KeyReader r({}, true);
    Add(r, "\x1bP>|", 0, true);
    for (int k = 1; k <= 5; ++k) {
      Add(r, "v", 900 * k, false);
      EXPECT_EQ(r.Next(900 * k, false).kind, KeyReader::Event::kNone);
    }
    const KeyReader::Event e = r.Next(4500 + KeyReader::kReplyWaitMs, false);
    EXPECT_EQ(e.kind, KeyReader::Event::kReply);
    EXPECT_EQ(e.reply, "\x1bP>|vvvvv");
    Add(r, "x", 6000, false);
    EXPECT_EQ(r.Next(6000, false).key, CharKey('x'));
  }
  {
    // Cut at 4 KiB: its rest is dropped to its terminator, then keys again.
    KeyReader r({}, true);
    Add(r, "\x1bP" + std::string(kReplyStringMax, 'v'), 0, true);
    EXPECT_EQ(r.Next(0, true).kind, KeyReader::Event::kReply);
    Add(r, std::string(100000, 'w'), 500, false);
    EXPECT_EQ(r.Next(500, false).kind, KeyReader::Event::kNone);
    Add(r, "w\x9cq", 900, false);
    EXPECT_EQ(r.Next(900, false).key, CharKey('q'));
  }
}

// The 8-bit forms are handed on in the 7-bit form the probe reads.
TEST(KeyReaderTest, EightBitRepliesAreHandedOnInSevenBits) {
  KeyReader r({}, true);
  Add(r, "\x90>|XTerm(379)\x9c\x9b?64;1cz", 0, true);
  EXPECT_EQ(r.Next(0, true).reply, "\x1bP>|XTerm(379)\x1b\\");
  EXPECT_EQ(r.Next(0, true).reply, "\x1b[?64;1c");
  EXPECT_EQ(r.Next(0, true).key, CharKey('z'));
  // In UTF-8, 0x9C inside a character is no ST: the string goes on.
  Add(r, "\x1bP>|\xc3\x9c\x1b\\", 0, true);
  EXPECT_EQ(r.Next(0, true).reply, "\x1bP>|\xc3\x9c\x1b\\");
}

}  // namespace
}  // namespace mview

#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace mview {
namespace {

Decoded Decode(const std::string& bytes, bool final = false, const KeyStrings& table = {}) {
  return DecodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), table, final);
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
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Decoded d = Decode(c.bytes);
    ASSERT_EQ(d.kind, Decoded::kKey);
    EXPECT_EQ(d.key, c.key);
    EXPECT_EQ(d.used, c.used);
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

TEST(KeysTest, UnknownSequencesAreSwallowedWhole) {
  for (const std::string seq : {"\x1b[99~", "\x1b[200z", "\x1b[?1;2c", "\x1bOz"}) {
    SCOPED_TRACE(testing::PrintToString(seq));
    Decoded d = Decode(seq);
    EXPECT_EQ(d.kind, Decoded::kIgnored);
    EXPECT_EQ(d.used, seq.size());
  }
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

}  // namespace
}  // namespace mview

#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mview {
namespace {

struct Result {
  std::string line, echo;
  bool done;
};

Result Type(const std::vector<Key>& keys) {
  LineEditor editor;
  Result r{"", "", false};
  for (Key k : keys) {
    if (r.done) break;
    r.done = editor.Feed(k, r.echo);
  }
  r.line = editor.line();
  return r;
}

std::vector<Key> Chars(const std::string& text) {
  std::vector<Key> keys;
  for (unsigned char c : text) keys.push_back(CharKey(c));
  return keys;
}

TEST(LineEditorTest, KeysEditTheLine) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string line, echo;
  };
  const Case kCases[] = {
      {"plain", Chars("ab\r"), "ab", "ab\r\n"},
      {"backspace", Chars("ab\b\r"), "a", "ab\b \b\r\n"},
      {"ctrl-s deletes", Chars("ab\x13\r"), "a", "ab\b \b\r\n"},
      {"backspace on empty", Chars("\b\r"), "", "\r\n"},
      {"esc deletes all",
       Chars("abc\x1b"
             "d\r"),
       "d", "abc\b \b\b \b\b \bd\r\n"},
      {"ctrl-a deletes all", Chars("ab\x01\r"), "", "ab\b \b\b \b\r\n"},
      {"ctrl-d retypes one", Chars("abc\b\b\x04\r"), "ab", "abc\b \b\b \bb\r\n"},
      {"ctrl-f retypes all", Chars("abc\x1b\x06\r"), "abc", "abc\b \b\b \b\b \babc\r\n"},
      {"ctrl-d past the end", Chars("ab\x04\r"), "ab", "ab\r\n"},
      {"retype after overtyping", Chars("abc\b\bx\x04\r"), "axc", "abc\b \b\b \bxc\r\n"},
      {"other controls ignored", Chars("a\x1a\x02\tz\r"), "az", "az\r\n"},
      {"high bytes stored", Chars("\xc3\xa9\r"), "\xc3\xa9", "\xc3\xa9\r\n"},
      {"extended keys ignored",
       {CharKey('a'), ExtendedKey(75), ExtendedKey(77), CharKey(13)},
       "a",
       "a\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Type(c.keys);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.echo, c.echo);
  }
}

TEST(LineEditorTest, StopsStoringAt126Characters) {
  Result r = Type(Chars(std::string(130, 'x') + "\b\x06\r"));
  EXPECT_EQ(r.line, std::string(126, 'x'));
  EXPECT_EQ(r.echo, std::string(126, 'x') + "\b \bx\r\n");
}

}  // namespace
}  // namespace mview

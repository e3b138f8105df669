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

// The echo as the bytes a terminal of the PC would be sent: each erase as
// 8, 32, 8, the line's end as 13, 10.
std::string Shown(const Echo& echo) {
  std::string shown;
  for (int i = 0; i < echo.erased; ++i) shown += "\b \b";
  shown += echo.cells;
  if (echo.line_end) shown += "\r\n";
  return shown;
}

Result Type(const std::vector<Key>& keys) {
  LineEditor editor;
  Result r{"", "", false};
  for (Key k : keys) {
    if (r.done) break;
    Echo echo;
    r.done = editor.Feed(k, echo);
    r.echo += Shown(echo);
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

// Keys as a UTF-8 terminal gives them: one key a character, with its CP437
// cell and its bytes.
std::vector<Key> Utf8Keys(const std::string& text) {
  std::vector<Key> keys;
  for (size_t i = 0; i < text.size();) {
    Decoded d = DecodeKey(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i, {},
                          true, true);
    keys.push_back(d.key);
    i += d.used;
  }
  return keys;
}

TEST(LineEditorTest, ACharacterOfSeveralBytesIsOneCharacterOfTheLine) {
  const std::string kI = "\xc3\xaf";         // ï, cell 0x8B
  const std::string kEuro = "\xe2\x82\xac";  // €, cell 0xFE
  const struct {
    const char* name;
    std::string typed;
    std::string line, echo;
  } kCases[] = {
      {"stored as typed, echoed as cells", "na" + kI + "ve" + kEuro + "\r",
       "na" + kI + "ve" + kEuro, "na\x8bve\xfe\r\n"},
      {"backspace takes the whole character", "a" + kEuro + "\b\r", "a", "a\xfe\b \b\r\n"},
      {"ctrl-s too", "a" + kI + "\x13\r", "a", "a\x8b\b \b\r\n"},
      {"ctrl-d retypes a whole character", "a" + kI + "b\b\b\x04\r", "a" + kI,
       "a\x8b"
       "b\b \b\b \b\x8b\r\n"},
      {"ctrl-f retypes them all", kEuro + kI + "\x1b\x06\r", kEuro + kI,
       "\xfe\x8b\b \b\b \b\xfe\x8b\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Type(Utf8Keys(c.typed));
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.echo, c.echo);
  }
  // Characters whose cells are the codes of control keys are characters:
  // stored, echoed as their cells, erased by the editor's own erase.
  const std::string kControlCells = "\xe2\x98\xba"   // ☺, cell 1: no Ctrl-A
                                    "\xe2\x97\x98"   // ◘, 8: no backspace
                                    "\xe2\x99\xaa"   // ♪, 13: no Enter
                                    "\xe2\x86\x90"   // ←, 27: no ESC
                                    "\xe2\x80\xbc"   // ‼, 19: no Ctrl-S
                                    "\xe2\x99\xa6"   // ♦, 4: no Ctrl-D
                                    "\xe2\x80\xa2";  // •, 7: no bell
  {
    LineEditor editor;
    std::vector<Echo> echoes;
    for (Key k : Utf8Keys(kControlCells + "\b\r")) {
      echoes.emplace_back();
      if (editor.Feed(k, echoes.back())) break;
    }
    ASSERT_EQ(echoes.size(), 9u);
    const std::string kCells = "\x01\x08\x0d\x1b\x13\x04\x07";
    for (size_t i = 0; i < kCells.size(); ++i) {
      EXPECT_EQ(echoes[i].cells, kCells.substr(i, 1)) << i;
      EXPECT_EQ(echoes[i].erased, 0) << i;
      EXPECT_FALSE(echoes[i].line_end) << i;
    }
    EXPECT_EQ(echoes[7].erased, 1);  // the backspace key erases the last of them
    EXPECT_TRUE(echoes[8].line_end);
    EXPECT_EQ(editor.line(), kControlCells.substr(0, kControlCells.size() - 3));
  }
  // The limit counts characters, not bytes.
  std::string many;
  for (int i = 0; i < 130; ++i) many += kEuro;
  Result r = Type(Utf8Keys(many + "\r"));
  EXPECT_EQ(r.line.size(), 126u * 3);
}

// Typed characters echo in the page the screen is in, as names are shown:
// the page's byte, else its ■; the line keeps the bytes typed.
TEST(LineEditorTest, TypedCharactersEchoInTheScreensCodePage) {
  const std::string kYa = "\xd0\xaf";        // Я: 0x9F in 866, none in 437
  const std::string kE = "\xc3\xa9";         // é: 0x82 in 437 and 850, none in 866
  const std::string kHeart = "\xe2\x99\xa5";  // ♥: cell 3 on every page
  const struct {
    const char* page;
    std::string echo;
  } kCases[] = {
      {"437", "\xfe\x82\x03"},
      {"866", "\x9f\xfe\x03"},
      {"850", "\xfe\x82\x03"},
      {"1252", "\x81\xe9\x03"},  // 1252 has no ■: its first undefined byte shows one
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page);
    const CodePage& page = *FindCodePage(c.page);
    LineEditor editor(page);
    std::string echoed;
    for (Key k : Utf8Keys(kYa + kE + kHeart)) {
      Echo echo;
      editor.Feed(k, echo);
      echoed += echo.cells;
    }
    EXPECT_EQ(echoed, c.echo);
    EXPECT_EQ(editor.line(), kYa + kE + kHeart);
    for (unsigned char cell : echoed) {
      const std::string_view glyph = page.ScreenGlyph(cell, true);
      EXPECT_TRUE(glyph == "\xd0\xaf" || glyph == "\xc3\xa9" || glyph == "\xe2\x99\xa5" ||
                  glyph == "\xe2\x96\xa0")
          << testing::PrintToString(std::string(glyph));
    }
  }
}

}  // namespace
}  // namespace mview

/*
 * Checks the code page tables byte by byte against iconv as an outside reference, and page 437
 * against the glyph functions the screen draws with. Further tests go through the ways into a
 * page: by its name, by a font's name, and from a character back to a byte. The last one turns
 * whole names into a page's bytes with NameCells().
 */
#include "console/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "console/glyphs.h"

namespace mview {
namespace {

// The C library's converter for one byte: its UTF-8, or "" where it has no
// character for it.
std::string Iconv(const std::string& charset, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open() reports failure as -1 cast to iconv_t. The text returned for it is longer than
  // any one character's UTF-8, so no real conversion can equal it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no converter";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* in_at = in;
  char* out_at = out;
  size_t in_left = 1, out_left = sizeof out;
  // iconv() moves out_at past what it wrote, so out_at - out is the length: 2 for é, 3 for €.
  size_t n = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (n == static_cast<size_t>(-1)) return "";
  return std::string(out, static_cast<size_t>(out_at - out));
}

std::string IconvName(std::string_view page) {
  return page == "8859-1" ? "ISO-8859-1" : "CP" + std::string(page);
}

bool IsC1(const std::string& utf8) {
  // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, while C2 A0 is the no-break space and counts as
  // a character. The casts matter where char is signed: there the byte C2 would compare as -62.
  return utf8.size() == 2 && static_cast<uint8_t>(utf8[0]) == 0xC2 &&
         static_cast<uint8_t>(utf8[1]) < 0xA0;
}

// Every byte of every page against iconv: 128-255 as it converts them,
// ■ on the screen and U+FFFD in text where it has nothing (or a C1
// control); below 128 the PC's own glyphs whatever the page.
TEST(CodePageTest, EveryByteOfEveryPageIsAsIconvHasIt) {
  ASSERT_EQ(CodePageNames().size(), 17u);
  for (std::string_view name : CodePageNames()) {
    const CodePage* page = FindCodePage(name);
    ASSERT_NE(page, nullptr) << name;
    EXPECT_EQ(page->name(), name);
    const std::string charset = IconvName(name);
    // Stops where the C library lacks the charset; otherwise "no converter" would be taken as the
    // reference for the page's bytes.
    ASSERT_NE(Iconv(charset, 'A'), "no converter") << charset;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      const std::string reference = Iconv(charset, byte);
      if (b < 128) {
        EXPECT_EQ(page->ScreenGlyph(byte, true), GlyphBytes(byte, true)) << name << " " << b;
        EXPECT_EQ(page->TextGlyph(byte), GlyphBytes(byte, true)) << name << " " << b;
        // iconv turns 0-31 and 127 into control characters where the page has symbols, such as ☺
        // for 1, so only printable ASCII is compared with it.
        if (b >= 32 && b < 127) {
          EXPECT_EQ(page->TextGlyph(byte), reference) << name << " " << b;
        }
      } else if (reference.empty() || IsC1(reference)) {
        EXPECT_EQ(page->Char(byte), std::nullopt) << name << " " << b;
        EXPECT_EQ(page->ScreenGlyph(byte, true), "\u25A0") << name << " " << b;
        EXPECT_EQ(page->TextGlyph(byte), "\uFFFD") << name << " " << b;
        EXPECT_EQ(page->ScreenGlyph(byte, false), "#") << name << " " << b;
      } else {
        EXPECT_EQ(page->TextGlyph(byte), reference) << name << " " << b;
        EXPECT_EQ(page->ScreenGlyph(byte, true), reference) << name << " " << b;
        ASSERT_TRUE(page->Char(byte).has_value());
        if (b != 255) {  // 255 is a blank ByteOf() never gives
          // The way back is compared by character and not by byte, so a page holding one character
          // at two places passes whichever ByteOf() picks.
          std::optional<uint8_t> back = page->ByteOf(*page->Char(byte));
          ASSERT_TRUE(back.has_value()) << name << " " << b;
          EXPECT_EQ(page->Char(*back), page->Char(byte)) << name << " " << b;
        }
      }
      std::string_view ascii = page->ScreenGlyph(byte, false);
      // Has to stop the test on failure, since the next check reads ascii[0].
      ASSERT_EQ(ascii.size(), 1u);
      EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] < 0x7F) << name << " " << b;
    }
  }
  // 8859-1 and 1252 leave some bytes out or make them controls.
  EXPECT_EQ(FindCodePage("1252")->Char(0x81), std::nullopt);
  EXPECT_EQ(FindCodePage("1252")->Char(0x80), U'\u20AC');
  // iconv does convert this byte, to U+0085, but that is a C1 control and so counts as no
  // character.
  EXPECT_EQ(FindCodePage("8859-1")->Char(0x85), std::nullopt);
  EXPECT_EQ(FindCodePage("866")->Char(0x80), U'\u0410');
}

TEST(CodePageTest, Page437IsTheGlyphsOfTheScreen) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(Cp437().Char(byte), Cp437CodePoint(byte)) << b;
    EXPECT_EQ(Cp437().ScreenGlyph(byte, true), GlyphBytes(byte, true)) << b;
    EXPECT_EQ(Cp437().ScreenGlyph(byte, false), GlyphBytes(byte, false)) << b;
  }
}

TEST(CodePageTest, NamesAndFontNames) {
  // "8500" must not match by its first three digits, and "cp" has no number left after its prefix.
  const struct {
    const char* name;
    const char* page;  // nullptr: none
  } kNames[] = {
      {"437", "437"},       {"cp850", "850"},      {"CP866", "866"},   {"latin1", "8859-1"},
      {"8859-1", "8859-1"}, {"ISO-8859-1", "8859-1"}, {"1252", "1252"}, {"cp", nullptr},
      {"", nullptr},        {"864", nullptr},      {"utf-8", nullptr}, {"8500", nullptr},
  };
  for (const auto& c : kNames) {
    const CodePage* page = FindCodePage(c.name);
    if (c.page == nullptr) {
      EXPECT_EQ(page, nullptr) << c.name;
    } else {
      ASSERT_NE(page, nullptr) << c.name;
      EXPECT_EQ(page->name(), c.page) << c.name;
    }
  }
  // A font name without a known page gives null and not 437 as a default. The last entry ends in
  // the letter O, not a zero.
  const struct {
    const char* font;
    const char* page;
  } kFonts[] = {
      {"IBM VGA 850", "850"}, {"IBM EGA43 866", "866"}, {"IBM VGA50 437", "437"},
      {"IBM VGA", nullptr},   {"IBM VGA 864", nullptr}, {"Amiga Topaz 1", nullptr},
      {"", nullptr},          {"IBM 850", "850"},       {"IBM VGA 85O", nullptr},
  };
  for (const auto& c : kFonts) {
    const CodePage* page = CodePageOfFont(c.font);
    EXPECT_EQ(page == nullptr ? std::string("none") : std::string(page->name()),
              c.page == nullptr ? "none" : c.page)
        << c.font;
  }
}

TEST(CodePageTest, ByteOfPrefersThePagesOwnByte) {
  const CodePage& cp850 = *FindCodePage("850");
  EXPECT_EQ(cp850.ByteOf(U'§'), 0xF5);  // 850 has it up there; 437 only as byte 21
  EXPECT_EQ(Cp437().ByteOf(U'§'), 0x15);
  EXPECT_EQ(cp850.ByteOf(U'☺'), 0x01);
  EXPECT_EQ(cp850.ByteOf(U'A'), 'A');
  EXPECT_EQ(cp850.ByteOf(U'中'), std::nullopt);
  // Page 866 has the capitals from U+0410 at 0x80 on; Я is U+042F, 31 further, hence 0x80 + 31 =
  // 0x9F.
  EXPECT_EQ(FindCodePage("866")->ByteOf(U'Я'), 0x9F);
}

}  // namespace
}  // namespace mview

namespace mview {
namespace {

// A name's characters as the page's bytes; one the page lacks is ■, and a
// byte that is no UTF-8 stays itself.
TEST(CodePageTest, NamesInThePage) {
  const CodePage& cp866 = *FindCodePage("866");
  EXPECT_EQ(NameCells("\xd0\xaf.txt", true, cp866), "\x9f.txt");  // Я
  EXPECT_EQ(NameCells("\xd0\xaf.txt", true, Cp437()), "\xfe.txt");
  EXPECT_EQ(NameCells("caf\xc3\xa9", true, *FindCodePage("1252")), "caf\xe9");
  // The three bytes of one character give a single ■, so cells count characters; the lone FF is
  // kept.
  EXPECT_EQ(NameCells("\xe4\xb8\xad\xff", true, cp866), "\xfe\xff");
  // With false the bytes pass through undecoded, even though they are valid UTF-8.
  EXPECT_EQ(NameCells("\xd0\xaf", false, cp866), "\xd0\xaf");
}

}  // namespace
}  // namespace mview

#include "console/code_page.h"

#include <array>
#include <memory>
#include <optional>

#include "console/glyphs.h"

namespace mview {
namespace {

struct PageTable {
  std::string_view name;
  char32_t high[128];
};

constexpr PageTable kPages[] = {
#include "console/code_page_tables.inc"
};
constexpr size_t kPageCount = std::size(kPages);

constexpr std::array<std::string_view, kPageCount> kNames = [] {
  std::array<std::string_view, kPageCount> names{};
  for (size_t i = 0; i < kPageCount; ++i) names[i] = kPages[i].name;
  return names;
}();

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kBlackSquare = 0x25A0;  // ■

using glyph_tables::GlyphText;
using glyph_tables::PageGlyphs;

// The character of `byte` on a page whose bytes from 128 up are `high`.
constexpr std::optional<char32_t> PageChar(const char32_t* high, uint8_t byte) {
  if (byte < 128) return glyph_tables::Cp437CodePoint(byte);
  const char32_t c = high[byte - 128];
  // A C1 control is no character to draw (8859-1 defines 128-159 so).
  if (c == 0 || (c >= 0x80 && c < 0xA0)) return std::nullopt;
  return c;
}

// A built-in page's glyphs, made by the compiler.
constexpr PageGlyphs GlyphsOf(const char32_t* high, bool is_437) {
  PageGlyphs g;
  const glyph_tables::Cp437Glyphs& cp437 = glyph_tables::kCp437Glyphs;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const std::optional<char32_t> c = PageChar(high, byte);
    g.screen_utf8[b] = glyph_tables::Utf8Text(c.value_or(kBlackSquare));
    g.text_utf8[b] = glyph_tables::Utf8Text(c.value_or(kReplacement));
    // Without UTF-8, the stand-in of the CP437 glyph that looks the same,
    // else '?' for a letter CP437 lacks; ■ is '#' as it is there.
    if (b < 128 || is_437) {
      g.screen_ascii[b] = cp437.ascii[byte];
    } else if (!c) {
      g.screen_ascii[b] = cp437.ascii[kNoSuchGlyph];
    } else if (std::optional<uint8_t> same = glyph_tables::Cp437ByteOf(*c)) {
      g.screen_ascii[b] = cp437.ascii[*same];
    } else {
      g.screen_ascii[b] = glyph_tables::AsciiText(*c == 0xA0 ? ' ' : '?');
    }
  }
  return g;
}

constexpr std::array<PageGlyphs, kPageCount> kPageGlyphs = [] {
  std::array<PageGlyphs, kPageCount> all{};
  for (size_t i = 0; i < kPageCount; ++i) all[i] = GlyphsOf(kPages[i].high, i == 0);
  return all;
}();

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The built-in pages: a name and two pointers each, their glyphs constant
// data (kPageGlyphs), so that no start spends time on them.
const CodePage& BuiltinPage(size_t index) {
  static const CodePage pages[] = {
#define MVIEW_PAGE(i) CodePage(kPages[i].name, kPages[i].high, &kPageGlyphs[i])
      MVIEW_PAGE(0),  MVIEW_PAGE(1),  MVIEW_PAGE(2),  MVIEW_PAGE(3),  MVIEW_PAGE(4),
      MVIEW_PAGE(5),  MVIEW_PAGE(6),  MVIEW_PAGE(7),  MVIEW_PAGE(8),  MVIEW_PAGE(9),
      MVIEW_PAGE(10), MVIEW_PAGE(11), MVIEW_PAGE(12), MVIEW_PAGE(13), MVIEW_PAGE(14),
      MVIEW_PAGE(15), MVIEW_PAGE(16),
#undef MVIEW_PAGE
  };
  static_assert(std::size(pages) == kPageCount);
  return pages[index];
}

std::unique_ptr<CodePage> CodePage::ForUtf8() {
  std::unique_ptr<CodePage> page(new CodePage());
  page->name_ = "utf-8";
  page->given_.reset(new char32_t[128]());
  page->high_ = page->given_.get();
  page->own_glyphs_ = std::make_unique<PageGlyphs>();
  page->glyphs_ = page->own_glyphs_.get();
  for (int b = 0; b < 256; ++b) page->Give(static_cast<uint8_t>(b), 0);
  return page;
}

std::optional<uint8_t> CodePage::ByteFor(char32_t c) {
  if (auto it = byte_of_.find(c); it != byte_of_.end()) {
    held_.set(it->second - 128);
    return it->second;
  }
  int byte = 0;
  if (next_ <= kLastGiven) {
    byte = next_++;
  } else {
    // A freed byte, looked for from where the last search ended, so that
    // the bytes freed longest ago go first.
    for (int k = 0; k <= kLastGiven - kFirstGiven && byte == 0; ++k) {
      const int b = kFirstGiven + (reuse_from_ - kFirstGiven + k) % (kLastGiven - kFirstGiven + 1);
      if (!held_.test(b - 128)) byte = b;
    }
    if (byte == 0) return std::nullopt;
    reuse_from_ = byte + 1;
    byte_of_.erase(given_[byte - 128]);
  }
  const auto b = static_cast<uint8_t>(byte);
  Give(b, c);
  byte_of_[c] = b;
  held_.set(b - 128);
  ++gives_;
  return b;
}

void CodePage::FreeAllBut(const std::bitset<128>& kept) { held_ &= kept; }

// A UTF-8 page's byte: below 128 as on every page, else its character
// (0: none yet, or no character) drawn as CP437 has it.
void CodePage::Give(uint8_t byte, char32_t c) {
  uint8_t glyph = byte;
  char32_t text = Cp437CodePoint(byte);
  if (byte >= 128) {
    given_[byte - 128] = c;
    const std::optional<uint8_t> cell = c != 0 ? Cp437ByteOf(c) : std::nullopt;
    glyph = cell.value_or(kNoSuchGlyph);
    text = c != 0 ? c : kReplacement;
  }
  cp437_cells_[byte] = glyph;
  PageGlyphs& glyphs = *own_glyphs_;
  glyphs.screen_utf8[byte] = glyph_tables::kCp437Glyphs.utf8[glyph];
  glyphs.screen_ascii[byte] = glyph_tables::kCp437Glyphs.ascii[glyph];
  glyphs.text_utf8[byte] = glyph_tables::Utf8Text(text);
}

std::optional<char32_t> CodePage::Char(uint8_t byte) const {
  // A UTF-8 page draws its characters as CP437 has them.
  if (byte >= 128 && given_ && !Cp437ByteOf(high_[byte - 128])) return std::nullopt;
  return PageChar(high_, byte);
}

uint8_t CodePage::ReplacementByte() const {
  if (std::optional<uint8_t> square = ByteOf(kBlackSquare)) return *square;
  for (int b = 128; b < 255; ++b) {
    if (!Char(static_cast<uint8_t>(b))) return static_cast<uint8_t>(b);
  }
  return kNoSuchGlyph;
}

std::optional<uint8_t> CodePage::ByteOf(char32_t code_point) const {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
  for (int b = 128; b < 255; ++b) {
    if (Char(static_cast<uint8_t>(b)) == code_point) return static_cast<uint8_t>(b);
  }
  // The PC's symbols, which stand below 128 on every page.
  if (std::optional<uint8_t> low = Cp437ByteOf(code_point); low && *low < 128) return low;
  return std::nullopt;
}

const CodePage* FindCodePage(std::string_view name) {
  if (name == "latin1" || name == "LATIN1" || name == "iso-8859-1" || name == "ISO-8859-1") {
    name = "8859-1";
  }
  if (name.size() > 2 && (name.substr(0, 2) == "cp" || name.substr(0, 2) == "CP")) {
    name.remove_prefix(2);
  }
  for (size_t i = 0; i < kPageCount; ++i) {
    if (kPages[i].name == name) return &BuiltinPage(i);
  }
  return nullptr;
}

const CodePage& Cp437() { return BuiltinPage(0); }

std::span<const std::string_view> CodePageNames() { return kNames; }

const CodePage* CodePageOfFont(std::string_view font_name) {
  // "IBM VGA 850", "IBM EGA43 866", "IBM VGA50 437": the last word.
  if (font_name.substr(0, 4) != "IBM ") return nullptr;
  const size_t space = font_name.rfind(' ');
  std::string_view number = font_name.substr(space + 1);
  if (!IsDigits(number)) return nullptr;
  return FindCodePage(number);
}

}  // namespace mview

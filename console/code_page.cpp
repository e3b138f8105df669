#include "console/code_page.h"

#include <array>
#include <mutex>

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

void AppendUtf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kBlackSquare = 0x25A0;  // ■

const CodePage& Page(size_t index) {
  // Each page's strings are made the first time it is asked for: a run
  // uses one or two of them.
  static std::once_flag made[kPageCount];
  static std::optional<CodePage> pages[kPageCount];
  std::call_once(made[index], [index] { pages[index].emplace(kPages[index].name, kPages[index].high); });
  return *pages[index];
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

CodePage::CodePage(std::string_view name, const char32_t (&high)[128]) : name_(name), high_(high) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::optional<char32_t> c = Char(byte);
    AppendUtf8(screen_utf8_[b], c.value_or(kBlackSquare));
    AppendUtf8(text_utf8_[b], c.value_or(kReplacement));
    // Without UTF-8, the stand-in of the CP437 glyph that looks the same,
    // else '?' for a letter CP437 lacks; ■ is '#' as it is there.
    // (437 is its own: no search, which would cost every start a good
    // part of its time.)
    if (b < 128 || &high[0] == &kPages[0].high[0]) {
      screen_ascii_[b] = GlyphBytes(byte, false);
    } else if (!c) {
      screen_ascii_[b] = GlyphBytes(kNoSuchGlyph, false);
    } else if (std::optional<uint8_t> same = Cp437ByteOf(*c)) {
      screen_ascii_[b] = GlyphBytes(*same, false);
    } else {
      screen_ascii_[b] = *c == 0xA0 ? " " : "?";
    }
  }
}

std::unique_ptr<CodePage> CodePage::ForUtf8() {
  std::unique_ptr<CodePage> page(new CodePage());
  page->name_ = "utf-8";
  page->given_.reset(new char32_t[128]());
  page->high_ = page->given_.get();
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
  screen_utf8_[byte] = GlyphBytes(glyph, true);
  screen_ascii_[byte] = GlyphBytes(glyph, false);
  text_utf8_[byte].clear();
  AppendUtf8(text_utf8_[byte], text);
}

std::optional<char32_t> CodePage::Char(uint8_t byte) const {
  if (byte < 128) return Cp437CodePoint(byte);
  const char32_t c = high_[byte - 128];
  // A UTF-8 page draws its characters as CP437 has them.
  if (given_ && (c == 0 || !Cp437ByteOf(c))) return std::nullopt;
  // A C1 control is no character to draw (8859-1 defines 128-159 so).
  if (c == 0 || (c >= 0x80 && c < 0xA0)) return std::nullopt;
  return c;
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
    if (kPages[i].name == name) return &Page(i);
  }
  return nullptr;
}

const CodePage& Cp437() { return Page(0); }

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

// The PC character set's glyphs as constant data: what console/glyphs.h
// and console/code_page.h hand out, made by the compiler so that no start
// of the program spends time building them.
#ifndef MVIEW_CONSOLE_GLYPH_TABLES_H_
#define MVIEW_CONSOLE_GLYPH_TABLES_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace mview::glyph_tables {

// Code page 437, bytes 0-31 as the PC's symbols, 32-126 as ASCII.
inline constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

inline constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ASCII stand-ins for terminals without UTF-8, keeping each glyph's sense:
// lines - and |, corners and crossings +, shades and blocks #, arrows
// < > ^ v, letters their base letter. Only 0, 32 and 255 are blank.
inline constexpr char kAsciiLow[33] =
    " @@*****#o#mfdd*"   // 00
    "><|!PS=|^v><L-^v";  // 10
inline constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--24!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0

constexpr char32_t Cp437CodePoint(uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte < 127) return byte;
  if (byte == 127) return 0x2302;
  return kHigh[byte - 128];
}

// The bytes 1-31 and 127-254 by their code points, sorted (ties by byte):
// so that a code point's byte is a binary search, cheap enough for the
// compiler to make every page's tables with.
inline constexpr std::array<std::pair<char32_t, uint8_t>, 159> kCp437ByCodePoint = [] {
  std::array<std::pair<char32_t, uint8_t>, 159> table{};
  size_t n = 0;
  for (int b = 1; b < 255; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    table[n++] = {Cp437CodePoint(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
  }
  std::sort(table.begin(), table.end());
  return table;
}();

constexpr std::optional<uint8_t> Cp437ByteOf(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
  // 0 and 255 are blank glyphs too; a typed space is byte 32.
  const auto* found = std::lower_bound(
      kCp437ByCodePoint.begin(), kCp437ByCodePoint.end(), code_point,
      [](const std::pair<char32_t, uint8_t>& entry, char32_t c) { return entry.first < c; });
  if (found == kCp437ByCodePoint.end() || found->first != code_point) return std::nullopt;
  return found->second;
}

constexpr char AsciiStandIn(uint8_t b) {
  if (b < 32) return kAsciiLow[b];
  if (b < 127) return static_cast<char>(b);
  if (b == 127) return '^';
  return kAsciiHigh[b - 128];
}

/// A glyph's bytes kept in place: one character's UTF-8, or one ASCII byte.
struct GlyphText {
  char bytes[4] = {};
  uint8_t size = 0;
  constexpr std::string_view view() const { return {bytes, size}; }
};

constexpr GlyphText Utf8Text(char32_t cp) {
  GlyphText t;
  auto put = [&t](uint32_t byte) { t.bytes[t.size++] = static_cast<char>(byte); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return t;
}

constexpr GlyphText AsciiText(char c) {
  GlyphText t;
  t.bytes[0] = c;
  t.size = 1;
  return t;
}

/// Every CP437 glyph, in UTF-8 and as its ASCII stand-in.
struct Cp437Glyphs {
  GlyphText utf8[256];
  GlyphText ascii[256];
};

inline constexpr Cp437Glyphs kCp437Glyphs = [] {
  Cp437Glyphs g;
  for (int b = 0; b < 256; ++b) {
    g.utf8[b] = Utf8Text(Cp437CodePoint(static_cast<uint8_t>(b)));
    g.ascii[b] = AsciiText(AsciiStandIn(static_cast<uint8_t>(b)));
  }
  return g;
}();

/// A code page's glyphs (console/code_page.h): on the screen in UTF-8 and
/// in ASCII, and in text output.
struct PageGlyphs {
  GlyphText screen_utf8[256];
  GlyphText screen_ascii[256];
  GlyphText text_utf8[256];
};

}  // namespace mview::glyph_tables

#endif  // MVIEW_CONSOLE_GLYPH_TABLES_H_

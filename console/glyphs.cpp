#include "console/glyphs.h"

#include <string>

#include "common/utf8.h"
#include "console/code_page.h"
#include "console/glyph_tables.h"

namespace mview {

// The tables are constant data (console/glyph_tables.h): no start builds them.
std::string_view GlyphBytes(uint8_t byte, bool utf8) {
  const glyph_tables::Cp437Glyphs& g = glyph_tables::kCp437Glyphs;
  return utf8 ? g.utf8[byte].view() : g.ascii[byte].view();
}

char32_t Cp437CodePoint(uint8_t byte) { return glyph_tables::Cp437CodePoint(byte); }

std::string NameCells(std::string_view name, bool utf8) { return NameCells(name, utf8, Cp437()); }

std::string NameCells(std::string_view name, bool utf8, const CodePage& page) {
  if (!utf8) return std::string(name);
  std::string cells;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i < name.size();) {
    Utf8Char c = DecodeUtf8(bytes + i, name.size() - i);
    if (c.kind == Utf8Char::kChar && c.length > 1) {
      cells += static_cast<char>(page.ByteOf(c.code_point).value_or(page.ReplacementByte()));
      i += c.length;
    } else {
      cells += name[i];
      ++i;
    }
  }
  return cells;
}

std::optional<uint8_t> Cp437ByteOf(char32_t code_point) {
  return glyph_tables::Cp437ByteOf(code_point);
}

}  // namespace mview

// How each byte of the PC character set looks on a Linux terminal.
#ifndef MVIEW_CONSOLE_GLYPHS_H_
#define MVIEW_CONSOLE_GLYPHS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mview {

/// The bytes to send for `byte`: its glyph in UTF-8, or a printable ASCII
/// stand-in when the terminal's locale is not UTF-8. Never a control byte.
std::string_view GlyphBytes(uint8_t byte, bool utf8);

/// The character of `byte`'s CP437 glyph; 0 and 255 as blanks (U+0020,
/// U+00A0). Never a control character.
char32_t Cp437CodePoint(uint8_t byte);

/// The byte whose CP437 glyph is the character `code_point`, if there is
/// one: ASCII for itself, é for 0x82, ☺ for 1, ■ for 0xFE. Space stands
/// for itself, not for 0 or 255, which are blank too.
std::optional<uint8_t> Cp437ByteOf(char32_t code_point);

/// The glyph that stands for a character CP437 does not have: ■.
inline constexpr uint8_t kNoSuchGlyph = 0xFE;

/// A name from Linux as screen cells, one byte a cell. With `utf8`, each
/// UTF-8 character is one cell: its CP437 byte, or kNoSuchGlyph; a byte that
/// is no UTF-8 stays itself. Without, every byte is a cell, as it stands.
/// With `page`, each character is the page's byte for it instead
/// (CodePage::ByteOf), its ■ (CodePage::ReplacementByte()) where it has
/// none.
std::string NameCells(std::string_view name, bool utf8);
class CodePage;
std::string NameCells(std::string_view name, bool utf8, const CodePage& page);

}  // namespace mview

#endif  // MVIEW_CONSOLE_GLYPHS_H_

// How each byte of the PC character set looks on a Linux terminal.
#ifndef MVIEW_CONSOLE_GLYPHS_H_
#define MVIEW_CONSOLE_GLYPHS_H_

#include <cstdint>
#include <string_view>

namespace mview {

/// The bytes to send for `byte`: its glyph in UTF-8, or a printable ASCII
/// stand-in when the terminal's locale is not UTF-8. Never a control byte.
std::string_view GlyphBytes(uint8_t byte, bool utf8);

}  // namespace mview

#endif  // MVIEW_CONSOLE_GLYPHS_H_

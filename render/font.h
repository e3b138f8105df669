// The PC's 8 x 16 text font, from a PSF font file as Linux keeps them for
// the console (PSF 1 or 2, gzipped or not).
#ifndef MVIEW_RENDER_FONT_H_
#define MVIEW_RENDER_FONT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/code_page.h"

namespace mview {

/// 256 glyphs of 8 x 16 pixels in a code page's order (CP437 unless said):
/// row r of byte b's glyph is glyph[b][r], its leftmost pixel the high bit.
struct Font {
  std::array<std::array<uint8_t, 16>, 256> glyph{};
};

/// Where the console font is looked for when none is named: Debian's
/// console-data package, then kbd's folder as other distributions have it.
extern const char* const kDefaultFontPaths[2];

/// Loads a PSF 1 or 2 font of glyphs 8 pixels wide and 16 high. Each byte's
/// glyph, the character of `page` (console/code_page.h), is found through
/// the font's Unicode table when it has one (■ for one it lacks), else by
/// the byte. Nothing, with `error` set (one line, the name quoted
/// with its control bytes escaped), when the file cannot be read or is no
/// such font. Anything but a regular file (a FIFO, a pipe, a device, a
/// directory) is refused at once, never waited on.
std::optional<Font> LoadFont(const std::string& path, std::string& error,
                             const CodePage& page = Cp437());

/// The font from `path`, or when empty from the first default path that
/// exists; for a page other than 437 each glyph then from the page's own
/// console font where it is installed (cp850-8x16 for 850, FullGreek-VGA16
/// for 737, ...), else from Uni2-VGA16, else the default's.
std::optional<Font> FindFont(const std::string& path, std::string& error,
                             const CodePage& page = Cp437());

}  // namespace mview

#endif  // MVIEW_RENDER_FONT_H_

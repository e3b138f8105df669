// The screen as a picture on a terminal that shows images: the bytes of the
// two ways terminals take one, DEC sixel and the kitty graphics protocol.
// Pure functions: the Terminal sends what they make.
#ifndef MVIEW_CONSOLE_GRAPHICS_H_
#define MVIEW_CONSOLE_GRAPHICS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mview {

/// Palette pixels: one PC colour (0-15) a byte, `width` to a row.
struct PalettePixels {
  int width = 0, height = 0;
  std::string pixels;
};

/// A sixel image of `picture` in the colours `palette` (0xRRGGBB), drawn at
/// the terminal's cursor. Colour registers 0-15 hold the 16 colours as
/// whole percents. Pixel rows for which `rows` is false (when `rows` is not
/// empty, one flag a pixel row) are left as the terminal shows them: pixels
/// no colour sets stay unchanged, so a few rows can be drawn again alone.
std::string EncodeSixel(const PalettePixels& picture, const uint32_t palette[16],
                        const std::vector<bool>& rows = {});

/// The kitty graphics command `control` carrying `payload` (a PNG file):
/// base64 in chunks of at most 4096 bytes, the control keys in the first,
/// `continuation` and "m=1" on every later one but the last. (kitty takes a
/// later chunk of a frame without "a=f" for the chunk of another command.)
std::string KittyCommand(std::string_view control, std::string_view payload,
                         std::string_view continuation = "q=2");

/// The kitty image of id `id` shown at the cursor from the PNG `png`,
/// replacing the image of that id, the cursor left where it is, no answer.
std::string KittyShow(uint32_t id, std::string_view png);

/// Adds `png` to image `id` as its second frame, then loops its two
/// frames, `gap_ms` each, for ever: the blink of blinking cells.
std::string KittyBlink(uint32_t id, std::string_view png, int gap_ms);

/// Deletes image `id` and its data.
std::string KittyDelete(uint32_t id);

/// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace mview

#endif  // MVIEW_CONSOLE_GRAPHICS_H_

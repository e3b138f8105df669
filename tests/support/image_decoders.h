// Small decoders of what a terminal that shows images is sent, for tests:
// a DEC sixel image back to colour registers, and kitty graphics commands
// back to their keys and payload.
#ifndef MVIEW_TESTS_SUPPORT_IMAGE_DECODERS_H_
#define MVIEW_TESTS_SUPPORT_IMAGE_DECODERS_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mview {

struct SixelImage {
  bool ok = false;
  std::string error;
  int p2 = -1;  // the second parameter of the introducer
  int aspect_numerator = 0, aspect_denominator = 0, width = 0, height = 0;  // raster attributes
  /// The colour registers defined (RGB in percents).
  std::map<int, std::array<int, 3>> registers;
  /// The register that set each pixel, -1 where none did; `width` x
  /// `height` (taken from the raster attributes).
  std::vector<int> pixels;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

/// Decodes the one sixel image (ESC P ... q ... ESC \) that `bytes` holds
/// from its start.
SixelImage DecodeSixel(const std::string& bytes);

struct KittyCommandParts {
  std::map<std::string, std::string> keys;  // of the first chunk
  std::string payload;                      // base64 decoded, all chunks
  std::vector<std::string> later_keys;      // each later chunk's keys, as sent
  std::vector<size_t> chunk_sizes;          // base64 bytes in each chunk
};

/// The kitty graphics commands in `bytes` (APC G ... ESC \), chunked
/// commands joined: a chunk with m=1 continues into the next.
std::vector<KittyCommandParts> DecodeKitty(const std::string& bytes, std::string* error);

std::string DecodeBase64(const std::string& text, bool* ok);

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_IMAGE_DECODERS_H_

// Any bytes as a PSF font file: the loader returns, loads a font or says
// why not in one line without a control byte, leaves no descriptor open,
// and a font without a Unicode table gives each byte its own glyph.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "render/font.h"
#include "tests/fuzz/fuzz_temp.h"
#include "tests/support/open_descriptors.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  const std::string& path = mview::fuzz::TempFile("psf");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const int before = OpenDescriptors();
  std::string error;
  std::optional<Font> font = LoadFont(path, error);
  if (OpenDescriptors() != before) std::abort();
  if (!font) {
    if (error.empty()) std::abort();
    for (unsigned char c : error) {
      if (c < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
  }
  // Without a Unicode table glyph b is the b-th 16 bytes from the header's
  // end: 4 bytes in PSF 1, as many as PSF 2's header says.
  size_t offset = 0;
  if (size >= 4 && data[0] == 0x36 && data[1] == 0x04 && (data[2] & 0x07) == 0) offset = 4;
  if (size >= 32 && Le32(data) == 0x864AB572 && (Le32(data + 12) & 1) == 0) offset = Le32(data + 8);
  if (offset == 0) return 0;
  if (offset + 256 * 16 > size) std::abort();  // loaded, so it holds them all
  for (int b = 0; b < 256; ++b) {
    if (std::memcmp(font->glyph[b].data(), data + offset + 16 * b, 16) != 0) std::abort();
  }
  return 0;
}

// Any bytes as a PSF font file: the loader returns, loads a font or says
// why not in one line without a control byte, leaves no descriptor open,
// and a PSF 1 font without a Unicode table gives each byte its own glyph.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "render/font.h"

namespace {

std::string TempPath() {
  static const std::string path = [] {
    char name[] = "/tmp/mview-fuzz-psf-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    std::string made(name);
    static std::string removed = made;
    std::atexit([] { unlink(removed.c_str()); });
    return made;
  }();
  return path;
}

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  const std::string path = TempPath();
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
  // PSF 1, 256 glyphs, no table: glyph b is the b-th 16 bytes.
  if (size >= 4 && data[0] == 0x36 && data[1] == 0x04 && (data[2] & 0x07) == 0) {
    for (int b = 0; b < 256; ++b) {
      if (std::memcmp(font->glyph[b].data(), data + 4 + 16 * b, 16) != 0) std::abort();
    }
  }
  return 0;
}

// Fonts through the gzip reader. Any bytes gzipped make the same font (or
// the same refusal) as the bytes themselves; the gzip file cut or with one
// byte changed, and any bytes as a .gz file, are read or refused without a
// crash and without a descriptor left open.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "render/font.h"
#include "tests/fuzz/fuzz_temp.h"
#include "tests/support/open_descriptors.h"

namespace {

struct Paths {
  std::string plain, packed;
};

const Paths& TempPaths() {
  static const Paths paths = [] {
    std::string made_name = mview::fuzz::TempTemplate("gzip");
    char* name = made_name.data();
    if (mkdtemp(name) == nullptr) std::abort();
    static std::string dir(name);
    std::atexit([] {
      unlink((dir + "/plain.psf").c_str());
      unlink((dir + "/font.psf.gz").c_str());
      rmdir(dir.c_str());
    });
    return Paths{dir + "/plain.psf", dir + "/font.psf.gz"};
  }();
  return paths;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Gzipped(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A message with the one mention of `path` taken out.
std::string WithoutName(std::string message, const std::string& path) {
  const size_t at = message.find(path);
  if (at == std::string::npos) std::abort();
  return message.erase(at, path.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  if (size < 3) return 0;
  const Paths& paths = TempPaths();
  // The first byte says what to do with the rest; the next two where.
  const uint8_t how = data[0];
  const size_t where = data[1] | (size_t{data[2]} << 8);
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const int before = OpenDescriptors();
  std::string error;
  if (how % 4 == 0) {
    // The bytes themselves as the .gz file.
    Write(paths.packed, bytes);
    LoadFont(paths.packed, error);
  } else {
    std::string packed = Gzipped(paths.packed, bytes);
    if (how % 4 == 1) {
      Write(paths.plain, bytes);
      std::string plain_error;
      std::optional<Font> plain = LoadFont(paths.plain, plain_error);
      std::optional<Font> unpacked = LoadFont(paths.packed, error);
      if (plain.has_value() != unpacked.has_value()) std::abort();
      if (plain && plain->glyph != unpacked->glyph) std::abort();
      // The same refusal but for the name.
      if (!plain && WithoutName(plain_error, paths.plain) != WithoutName(error, paths.packed)) {
        std::abort();
      }
    } else {
      if (how % 4 == 2) {
        packed.resize(where % (packed.size() + 1));  // cut short
      } else {
        packed[where % packed.size()] ^= static_cast<char>(how | 1);  // one byte changed
      }
      Write(paths.packed, packed);
      LoadFont(paths.packed, error);
    }
  }
  if (OpenDescriptors() != before) std::abort();
  return 0;
}

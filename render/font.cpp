#include "render/font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "console/glyphs.h"
#include "viewer/messages.h"

namespace mview {

const char* const kDefaultFontPaths[2] = {"/usr/share/consolefonts/default8x16.psf.gz",
                                          "/usr/share/kbd/consolefonts/default8x16.psfu.gz"};

namespace {

constexpr size_t kMostFontBytes = 4u << 20;  // fonts are a few KiB; more is no font

// How reading a font went.
enum class Read { kOk, kCannotOpen, kNotRegular, kDamaged, kTooLarge };

// The file's bytes, through zlib: a gzipped file is unpacked, a plain one
// read as it is. Only a regular file is read: it is opened without
// blocking, so that a FIFO or a device is refused at once rather than
// waited on. The descriptor and the gzip state are released on every path.
Read ReadAll(const std::string& path, std::vector<uint8_t>& bytes, int& os_error) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    os_error = errno;
    return Read::kCannotOpen;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Read::kNotRegular;
  }
  gzFile f = gzdopen(fd, "rb");  // owns fd from here on
  if (f == nullptr) {
    os_error = errno;
    close(fd);
    return Read::kCannotOpen;
  }
  uint8_t buffer[16384];
  int n;
  Read result = Read::kOk;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMostFontBytes) {
      result = Read::kTooLarge;
      break;
    }
  }
  if (n < 0) {
    int zerror = Z_OK;
    gzerror(f, &zerror);
    if (zerror == Z_ERRNO) os_error = errno;
    result = Read::kDamaged;
  }
  // Closed whatever came before: a failed read too.
  const int closed = gzclose(f);
  if (result == Read::kOk && closed != Z_OK) result = Read::kDamaged;
  return result;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

std::optional<Font> LoadFont(const std::string& path, std::string& error) {
  std::vector<uint8_t> b;
  int os_error = 0;
  const std::string name = Quoted(path);
  switch (ReadAll(path, b, os_error)) {
    case Read::kOk:
      break;
    case Read::kCannotOpen:
      error = "cannot read the font " + name + ": " + std::strerror(os_error);
      return std::nullopt;
    case Read::kNotRegular:
      error = "the font " + name + " is not a regular file";
      return std::nullopt;
    case Read::kDamaged:
      error = "cannot read the font " + name +
              (os_error != 0 ? ": " + std::string(std::strerror(os_error))
                             : std::string(": its gzip data is damaged"));
      return std::nullopt;
    case Read::kTooLarge:
      error = "the font " + name + " is larger than any PSF font of 8 x 16 glyphs";
      return std::nullopt;
  }
  size_t glyphs = 0, size = 0, offset = 0, width = 8, height = 0;
  bool has_table = false, psf2 = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    glyphs = (b[2] & 0x01) ? 512 : 256;
    has_table = (b[2] & 0x06) != 0;
    height = size = b[3];
    offset = 4;
  } else if (b.size() >= 32 && Le32(b.data()) == 0x864AB572) {
    psf2 = true;
    offset = Le32(&b[8]);
    has_table = (Le32(&b[12]) & 1) != 0;
    glyphs = Le32(&b[16]);
    size = Le32(&b[20]);
    height = Le32(&b[24]);
    width = Le32(&b[28]);
  } else {
    error = name + " is not a PSF font";
    return std::nullopt;
  }
  if (width != 8 || height != 16 || size != 16) {
    error = "the font " + name + " is not 8 pixels wide and 16 high";
    return std::nullopt;
  }
  if (glyphs < 256 || offset + glyphs * size > b.size()) {
    error = "the font " + name + " is cut short";
    return std::nullopt;
  }
  // The Unicode table: for each glyph the characters it draws.
  std::map<char32_t, size_t> glyph_of;
  if (has_table) {
    size_t at = offset + glyphs * size;
    for (size_t g = 0; g < glyphs && at < b.size(); ++g) {
      bool in_sequence = false;  // multi-character sequences are not needed
      if (psf2) {
        while (at < b.size() && b[at] != 0xFF) {
          if (b[at] == 0xFE) {
            in_sequence = true;
            ++at;
            continue;
          }
          // One UTF-8 character.
          char32_t cp = b[at];
          size_t n = cp >= 0xF0 ? 4 : cp >= 0xE0 ? 3 : cp >= 0xC0 ? 2 : 1;
          cp = n == 1 ? cp : cp & (0x7F >> n);
          for (size_t i = 1; i < n && at + i < b.size(); ++i) cp = (cp << 6) | (b[at + i] & 0x3F);
          if (!in_sequence) glyph_of.emplace(cp, g);
          at += n;
        }
        ++at;
      } else {
        while (at + 1 < b.size()) {
          char32_t cp = b[at] | (char32_t{b[at + 1]} << 8);
          at += 2;
          if (cp == 0xFFFF) break;
          if (cp == 0xFFFE) {
            in_sequence = true;
            continue;
          }
          if (!in_sequence) glyph_of.emplace(cp, g);
        }
      }
    }
  }
  Font font;
  for (int byte = 0; byte < 256; ++byte) {
    size_t g = static_cast<size_t>(byte);
    if (!glyph_of.empty()) {
      auto it = glyph_of.find(Cp437CodePoint(static_cast<uint8_t>(byte)));
      if (it != glyph_of.end()) g = it->second;
    }
    std::memcpy(font.glyph[byte].data(), &b[offset + g * size], 16);
  }
  return font;
}

std::optional<Font> FindFont(const std::string& path, std::string& error) {
  if (!path.empty()) return LoadFont(path, error);
  for (const char* candidate : kDefaultFontPaths) {
    if (access(candidate, R_OK) == 0) return LoadFont(candidate, error);
  }
  error =
      "no console font found (install the console-data package, or name a PSF font with "
      "--font FILE)";
  return std::nullopt;
}

}  // namespace mview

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

// A PSF font's 8 x 16 glyphs and, when it has one, its Unicode table.
struct PsfGlyphs {
  std::vector<std::array<uint8_t, 16>> glyphs;
  std::map<char32_t, size_t> glyph_of;  // empty: no table, glyphs in code-page order
};

std::optional<PsfGlyphs> ReadPsf(const std::string& path, std::string& error) {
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
  PsfGlyphs psf;
  psf.glyphs.resize(glyphs);
  for (size_t g = 0; g < glyphs; ++g) std::memcpy(psf.glyphs[g].data(), &b[offset + g * size], 16);
  psf.glyph_of = std::move(glyph_of);
  return psf;
}

// The character the byte's glyph draws in `page`: ■ where it has none.
char32_t DrawnChar(const CodePage& page, uint8_t byte) {
  return page.Char(byte).value_or(Cp437CodePoint(kNoSuchGlyph));
}

// The glyph for `byte` of `page` in `psf`, if it has one: through its
// Unicode table, or by the byte in a font without a table.
const std::array<uint8_t, 16>* GlyphIn(const PsfGlyphs& psf, const CodePage& page, uint8_t byte) {
  if (psf.glyph_of.empty()) return &psf.glyphs[byte];
  auto it = psf.glyph_of.find(DrawnChar(page, byte));
  return it != psf.glyph_of.end() ? &psf.glyphs[it->second] : nullptr;
}

// The glyph of ■ in the font, else its byte 254's.
const std::array<uint8_t, 16>& NoSuchGlyph(const PsfGlyphs& psf) {
  auto it = psf.glyph_of.find(Cp437CodePoint(kNoSuchGlyph));
  return it != psf.glyph_of.end() ? psf.glyphs[it->second] : psf.glyphs[kNoSuchGlyph];
}

// The console fonts that serve each code page best, from console-data
// (cpNNN-8x16: the page's glyphs in its own order) and console-setup (a
// Unicode table); the README lists them. Every page falls back on
// Uni2-VGA16 and then on the default font glyph by glyph.
struct PageFonts {
  std::string_view page;
  const char* font;
};
constexpr PageFonts kPageFonts[] = {
    {"737", "FullGreek-VGA16"}, {"775", "Lat7-VGA16"},      {"850", "cp850-8x16"},
    {"852", "Lat2-VGA16"},      {"855", "FullCyrSlav-VGA16"}, {"857", "cp857-8x16"},
    {"858", "Lat15-VGA16"},     {"860", "Lat15-VGA16"},     {"861", "Lat15-VGA16"},
    {"862", "Hebrew-VGA16"},    {"863", "Lat15-VGA16"},     {"865", "cp865-8x16"},
    {"866", "cp866-8x16"},      {"869", "FullGreek-VGA16"}, {"1252", "Lat15-VGA16"},
    {"8859-1", "Lat15-VGA16"},
};
constexpr const char* kFontFolders[] = {"/usr/share/consolefonts/", "/usr/share/kbd/consolefonts/"};

// The font of that name (without its ending) in the console font folders.
std::optional<PsfGlyphs> ConsoleFont(std::string_view name) {
  for (const char* folder : kFontFolders) {
    for (const char* ending : {".psf.gz", ".psfu.gz", ".psf"}) {
      const std::string path = std::string(folder) + std::string(name) + ending;
      std::string ignored;
      if (access(path.c_str(), R_OK) != 0) continue;
      if (std::optional<PsfGlyphs> psf = ReadPsf(path, ignored)) return psf;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Font> LoadFont(const std::string& path, std::string& error, const CodePage& page) {
  std::optional<PsfGlyphs> psf = ReadPsf(path, error);
  if (!psf) return std::nullopt;
  Font font;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const std::array<uint8_t, 16>* glyph = GlyphIn(*psf, page, byte);
    // A character the font lacks: for 437 as the font has the byte (its
    // table may leave out a glyph it holds), else ■.
    if (glyph == nullptr) glyph = &page == &Cp437() ? &psf->glyphs[byte] : &NoSuchGlyph(*psf);
    font.glyph[b] = *glyph;
  }
  return font;
}

std::optional<Font> FindFont(const std::string& path, std::string& error, const CodePage& page) {
  if (!path.empty()) return LoadFont(path, error, page);
  std::optional<Font> base;
  for (const char* candidate : kDefaultFontPaths) {
    if (access(candidate, R_OK) == 0) {
      base = LoadFont(candidate, error, page);
      break;
    }
  }
  if (base && &page != &Cp437()) {
    // The page's own font first, then the widest, then the default's.
    std::vector<PsfGlyphs> fonts;
    for (const PageFonts& p : kPageFonts) {
      if (p.page != page.name()) continue;
      if (std::optional<PsfGlyphs> own = ConsoleFont(p.font)) fonts.push_back(std::move(*own));
    }
    if (std::optional<PsfGlyphs> wide = ConsoleFont("Uni2-VGA16")) fonts.push_back(std::move(*wide));
    for (int b = 0; b < 256; ++b) {
      for (const PsfGlyphs& psf : fonts) {
        if (const std::array<uint8_t, 16>* glyph = GlyphIn(psf, page, static_cast<uint8_t>(b))) {
          base->glyph[b] = *glyph;
          break;
        }
      }
    }
  }
  if (base) return base;
  error =
      "no console font found (install the console-data package, or name a PSF font with "
      "--font FILE)";
  return std::nullopt;
}

}  // namespace mview

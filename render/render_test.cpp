#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/glyphs.h"
#include "console/painter.h"
#include "render/font.h"
#include "render/formats.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// A decoded PNG: 0xRRGGBB for each pixel.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
};

Decoded DecodePng(const std::string& bytes) {
  Decoded d;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return d;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    d.rgb.push_back((uint32_t{pixels[i]} << 16) | (uint32_t{pixels[i + 1]} << 8) | pixels[i + 2]);
  }
  return d;
}

const Font& TheFont() {
  static const Font font = [] {
    std::string error;
    std::optional<Font> f = FindFont("", error);
    if (!f) ADD_FAILURE() << error;
    return f.value_or(Font{});
  }();
  return font;
}

// Every pixel of every cell against the font's glyph in the cell's colours.
void ExpectCellsDrawn(const Screen& screen, const Decoded& png, int cell_width) {
  ASSERT_EQ(png.width, 80 * cell_width);
  ASSERT_EQ(png.height, 400);
  const Font& font = TheFont();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      Cell cell = screen.At(c, r);
      const uint32_t fg = kVgaPalette[cell.attr & 0x0F];  // blinking cells: visible phase
      const uint32_t bg = kVgaPalette[(cell.attr >> 4) & 7];
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < cell_width; ++x) {
          // The ninth column repeats the eighth for line drawing, else blank.
          bool on = x < 8 ? (font.glyph[cell.ch][y] & (0x80 >> x)) != 0
                          : cell.ch >= 0xC0 && cell.ch <= 0xDF && (font.glyph[cell.ch][y] & 1);
          uint32_t got = png.rgb[static_cast<size_t>(((r - 1) * 16 + y) * png.width +
                                                     (c - 1) * cell_width + x)];
          ASSERT_EQ(got, on ? fg : bg) << "cell (" << c << "," << r << ") pixel (" << x << "," << y
                                       << ") byte " << int(cell.ch) << " attr " << int(cell.attr);
        }
      }
    }
  }
}

TEST(RenderTest, EveryByteInEveryAttributeIsDrawnPixelForPixel) {
  // 256 x 256 pairs, 2000 a screen, through the screen model.
  int pair = 0;
  while (pair < 256 * 256) {
    Screen screen;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns && pair < 256 * 256; ++c, ++pair) {
        screen.MoveCursor(c, r);
        screen.set_text_attribute(static_cast<uint8_t>(pair / 256));
        uint8_t byte = static_cast<uint8_t>(pair % 256);
        // Put() acts on 7, 8, 10 and 13: lay those through a plain write.
        screen.WritePlain(&byte, 1);
      }
    }
    for (int width : {9, 8}) {
      SCOPED_TRACE(testing::Message() << "cell width " << width << ", up to pair " << pair);
      ExpectCellsDrawn(screen, DecodePng(EncodePng(DrawPicture(screen, TheFont(), width))), width);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(RenderTest, TheNinthColumnRepeatsTheEighthOnlyForLineDrawing) {
  const Font& font = TheFont();
  Screen screen;
  const uint8_t kBytes[] = {0xC4, 0xDB, 0xDF, 0xBF, 0xE0, 'A'};
  for (uint8_t b : kBytes) screen.WritePlain(&b, 1);
  Picture p = DrawPicture(screen, font, 9);
  for (int i = 0; i < 6; ++i) {
    const uint8_t b = kBytes[i];
    bool repeats = b >= 0xC0 && b <= 0xDF;
    for (int y = 0; y < 16; ++y) {
      char ninth = p.pixels[static_cast<size_t>(y * p.width + i * 9 + 8)];
      char eighth = p.pixels[static_cast<size_t>(y * p.width + i * 9 + 7)];
      EXPECT_EQ(ninth, repeats ? eighth : char{0}) << int(b) << " row " << y;
    }
  }
  // ─ is a line across the whole cell, ninth column and all.
  std::string png = EncodePng(p);
  EXPECT_LT(png.size(), 4000u);  // a palette image of a screen is small
}

// A PSF 2 font made here: glyph g is filled with g's low bits, and its
// Unicode table maps U+00E9 (é, CP437 0x82) to glyph 200.
std::string Psf2(int width, int height, bool table) {
  auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  };
  std::string f;
  le32(f, 0x864AB572);
  le32(f, 0);
  le32(f, 32);
  le32(f, table ? 1 : 0);
  le32(f, 256);
  le32(f, static_cast<uint32_t>(height * ((width + 7) / 8)));
  le32(f, static_cast<uint32_t>(height));
  le32(f, static_cast<uint32_t>(width));
  for (int g = 0; g < 256; ++g)
    f += std::string(static_cast<size_t>(height * ((width + 7) / 8)), static_cast<char>(g));
  if (table) {
    for (int g = 0; g < 256; ++g) {
      if (g == 200) f += "\xc3\xa9";
      f += '\xff';
    }
  }
  return f;
}

TEST(RenderTest, FontsAreFoundThroughTheirUnicodeTableAndMustBe8By16) {
  ScopedTempDir dir;
  std::string error;
  dir.Write("table.psf", Psf2(8, 16, true));
  std::optional<Font> f = LoadFont("table.psf", error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->glyph[0x82][0], 200);  // é through the table
  EXPECT_EQ(f->glyph['A'][0], 'A');   // not in the table: by byte
  dir.Write("plain.psf", Psf2(8, 16, false));
  f = LoadFont("plain.psf", error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->glyph[0x82][0], 0x82);
  dir.Write("small.psf", Psf2(8, 8, false));
  EXPECT_FALSE(LoadFont("small.psf", error));
  EXPECT_NE(error.find("8 pixels wide and 16 high"), std::string::npos);
  dir.Write("junk.psf", "not a font");
  EXPECT_FALSE(LoadFont("junk.psf", error));
  EXPECT_FALSE(LoadFont("missing.psf", error));
}

// `bytes` gzipped, as a .psf.gz holds them.
std::string Gzipped(const std::string& bytes) {
  ScopedTempDir dir(false);
  const std::string path = dir.path() + "/f.gz";
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RenderTest, HostileFontsAreRefusedWithOneLineAndLeakNothing) {
  ScopedTempDir dir;
  const std::string good = Psf2(8, 16, true);
  std::string bad_crc = Gzipped(good);
  bad_crc[bad_crc.size() - 8] ^= 0x55;  // the trailer's CRC-32
  const std::string gz = Gzipped(good);
  std::string huge_count = good;
  huge_count[16] = huge_count[17] = huge_count[18] = huge_count[19] = '\xff';
  std::string huge_offset = good;
  huge_offset[8] = huge_offset[9] = huge_offset[10] = huge_offset[11] = '\xff';
  std::string endless_table = good.substr(0, 32 + 256 * 16) + std::string(100, '\xc3');
  const struct {
    const char* name;
    std::string content;  // written to a file of the case's name
    std::string error;    // a part of the message; "" where the font loads
  } kCases[] = {
      {"empty.psf", "", "is not a PSF font"},
      {"text.psf", "not a font", "is not a PSF font"},
      {"cut.psf", good.substr(0, 1000), "is cut short"},
      {"count.psf", huge_count, "is cut short"},
      {"offset.psf", huge_offset, "is cut short"},
      {"table.psf", endless_table, ""},
      {"crc.psf.gz", bad_crc, "its gzip data is damaged"},
      {"short.psf.gz", gz.substr(0, gz.size() - 20), "its gzip data is damaged"},
      {"bomb.psf.gz", Gzipped(std::string(6 << 20, '\0')), "larger than any PSF font"},
      {"good.psf.gz", gz, ""},
      {"\x1b]0;X\a.psf", "junk", "'\\x1B]0;X\\x07.psf' is not a PSF font"},
  };
  const int before = OpenDescriptors();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.name, c.content);
    std::string error;
    std::optional<Font> font = LoadFont(c.name, error);
    EXPECT_EQ(font.has_value(), c.error.empty()) << error;
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      for (unsigned char ch : error) EXPECT_GE(ch, 0x20) << error;
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // Anything but a regular file is refused at once, never read.
  mkdir("folder.psf", 0755);
  mkfifo("fifo.psf", 0600);
  for (const char* name : {"folder.psf", "fifo.psf", "/dev/null"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(LoadFont(name, error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    EXPECT_EQ(OpenDescriptors(), before);
  }
  std::string error;
  EXPECT_FALSE(LoadFont("missing.psf", error));
  EXPECT_EQ(error, "cannot read the font 'missing.psf': No such file or directory");
}

TEST(RenderTest, HtmlHoldsTheBytesAsTextAndAllowsNoScript) {
  Screen screen;
  const std::string hostile = "<script>alert(1)</script> & \"'";
  screen.WritePlain(reinterpret_cast<const uint8_t*>(hostile.data()), hostile.size());
  std::string page = RenderHtml(screen, "<b>&name");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;&#39;"),
            std::string::npos);
  EXPECT_NE(page.find("<title>&lt;b&gt;&amp;name</title>"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
}

TEST(RenderTest, TextIsTheRowsWithoutTrailingBlanks) {
  Screen screen;
  const std::string first = "\x01 hi  ";
  screen.WritePlain(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  std::string text = RenderText(screen);
  EXPECT_EQ(text, "\xe2\x98\xba hi\n" + std::string(24, '\n'));
}

}  // namespace
}  // namespace mview

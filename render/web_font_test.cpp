// The web font read back as a font reader would: its directory and
// checksums, its metrics, its character map and each glyph's outline filled
// at pixel centres, against the PSF glyphs it was made from.
#include "render/web_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/glyphs.h"
#include "console/screen.h"
#include "render/formats.h"

namespace mview {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& bytes) : b_(bytes) {}
  bool Has(size_t at, size_t n) const { return at + n <= b_.size(); }
  int U8(size_t at) const { return Has(at, 1) ? static_cast<uint8_t>(b_[at]) : 0; }
  int U16(size_t at) const { return (U8(at) << 8) | U8(at + 1); }
  int S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) const {
    return (static_cast<uint32_t>(U16(at)) << 16) | static_cast<uint32_t>(U16(at + 2));
  }
  const std::string& bytes() const { return b_; }

  // The tables by tag: offset and length, their checksums checked.
  std::map<std::string, std::pair<size_t, size_t>> Tables() const {
    std::map<std::string, std::pair<size_t, size_t>> t;
    const int n = U16(4);
    std::string last;
    for (int i = 0; i < n; ++i) {
      const size_t e = 12 + 16 * static_cast<size_t>(i);
      const std::string tag = b_.substr(e, 4);
      EXPECT_LT(last, tag) << "the directory is in order of tags";
      last = tag;
      const size_t at = U32(e + 8), length = U32(e + 12);
      EXPECT_EQ(at % 4, 0u) << tag;
      EXPECT_TRUE(Has(at, length)) << tag;
      uint32_t sum = 0;
      for (size_t k = 0; k < (length + 3) / 4; ++k) sum += U32(at + 4 * k);
      if (tag == "head") sum -= U32(at + 8);  // the adjustment is left out of its own table's sum
      EXPECT_EQ(sum, U32(e + 4)) << tag;
      t[tag] = {at, length};
    }
    return t;
  }

 private:
  std::string b_;
};

// Fills an outline: for each pixel centre of a 9 x 16 cell, the winding
// number of the contours around it (every point on the curve, as they are
// here: a quadratic point would be a fault). Rows from the cell's top.
std::vector<std::vector<bool>> Fill(const Reader& r, size_t at, size_t length, int ascent) {
  std::vector<std::vector<bool>> lit(16, std::vector<bool>(10, false));
  if (length == 0) return lit;
  const int contours = r.S16(at);
  EXPECT_GT(contours, 0);
  std::vector<int> ends;
  size_t p = at + 10;
  for (int c = 0; c < contours; ++c, p += 2) ends.push_back(r.U16(p));
  const int points = ends.back() + 1;
  p += 2 + static_cast<size_t>(r.U16(p));  // instructions
  std::vector<int> flags;
  while (static_cast<int>(flags.size()) < points) {
    const int f = r.U8(p++);
    flags.push_back(f);
    if (f & 8) {
      for (int k = r.U8(p++); k > 0; --k) flags.push_back(f);
    }
  }
  std::vector<int> xs(static_cast<size_t>(points)), ys(static_cast<size_t>(points));
  for (int axis = 0; axis < 2; ++axis) {
    const int short_bit = axis == 0 ? 2 : 4, same_bit = axis == 0 ? 16 : 32;
    int v = 0;
    for (int i = 0; i < points; ++i) {
      const int f = flags[static_cast<size_t>(i)];
      if (f & short_bit) {
        v += (f & same_bit) ? r.U8(p) : -r.U8(p);
        ++p;
      } else if (!(f & same_bit)) {
        v += r.S16(p);
        p += 2;
      }
      (axis == 0 ? xs : ys)[static_cast<size_t>(i)] = v;
    }
  }
  EXPECT_LE(p, at + length);
  for (int f : flags) EXPECT_TRUE(f & 1) << "a point off the curve";
  const int u = kWebFontUnitsPerPixel;
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 10; ++col) {
      const double cx = (col + 0.5) * u, cy = ascent - (row + 0.5) * u;
      int winding = 0;
      int first = 0;
      for (int end : ends) {
        for (int i = first; i <= end; ++i) {
          const int j = i == end ? first : i + 1;
          const double x0 = xs[static_cast<size_t>(i)], y0 = ys[static_cast<size_t>(i)];
          const double x1 = xs[static_cast<size_t>(j)], y1 = ys[static_cast<size_t>(j)];
          if ((y0 <= cy) != (y1 <= cy)) {
            const double x = x0 + (cy - y0) * (x1 - x0) / (y1 - y0);
            if (x > cx) winding += y1 > y0 ? 1 : -1;
          }
        }
        first = end + 1;
      }
      lit[static_cast<size_t>(row)][static_cast<size_t>(col)] = winding != 0;
    }
  }
  return lit;
}

// The glyph a format 4 map gives `cp`.
int Lookup(const Reader& r, size_t cmap, uint32_t cp) {
  const int n = r.U16(cmap) == 0 ? r.U16(cmap + 2) : 0;
  for (int i = 0; i < n; ++i) {
    const size_t rec = cmap + 4 + 8 * static_cast<size_t>(i);
    if (r.U16(rec) != 3 || r.U16(rec + 2) != 1) continue;
    const size_t sub = cmap + r.U32(rec + 4);
    EXPECT_EQ(r.U16(sub), 4);
    const int segs = r.U16(sub + 6) / 2;
    const size_t ends = sub + 14, starts = ends + 2 * static_cast<size_t>(segs) + 2;
    const size_t deltas = starts + 2 * static_cast<size_t>(segs);
    const size_t ranges = deltas + 2 * static_cast<size_t>(segs);
    for (int s = 0; s < segs; ++s) {
      const size_t k = 2 * static_cast<size_t>(s);
      if (cp > static_cast<uint32_t>(r.U16(ends + k))) continue;
      if (cp < static_cast<uint32_t>(r.U16(starts + k))) return 0;
      EXPECT_EQ(r.U16(ranges + k), 0);
      return static_cast<int>((cp + static_cast<uint32_t>(r.U16(deltas + k))) & 0xFFFF);
    }
  }
  return 0;
}

Font RandomFont(unsigned seed) {
  Font f;
  std::mt19937 random(seed);
  for (auto& glyph : f.glyph) {
    for (uint8_t& row : glyph) row = static_cast<uint8_t>(random());
  }
  // Some rows repeated below, so that rectangles run over several rows.
  for (auto& glyph : f.glyph) {
    for (size_t y = 1; y < 16; ++y) {
      if (random() % 2) glyph[y] = glyph[y - 1];
    }
  }
  f.glyph[0] = {};
  f.glyph[0xDB].fill(0xFF);
  return f;
}

// Every glyph of a random font (every pattern of runs), in 9- and 8-pixel
// cells: the outline fills exactly the glyph's pixels, the ninth column as
// the VGA draws it, nothing beyond the cell; each CP437 character maps to
// its byte's glyph; the metrics make a line of exactly 16 pixels.
TEST(WebFontTest, EachGlyphIsItsPixelsAndEachCharacterItsByte) {
  const Font font = RandomFont(7);
  for (int width : {9, 8}) {
    SCOPED_TRACE(testing::Message() << "cell width " << width);
    const std::string file = MakeTrueTypeFont(font, width);
    const Reader r(file);
    ASSERT_EQ(r.U32(0), 0x00010000u);
    auto t = r.Tables();
    for (const char* tag :
         {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}) {
      EXPECT_EQ(t.count(tag), 1u) << tag;
    }
    uint32_t sum = 0;
    for (size_t k = 0; k < (r.bytes().size() + 3) / 4; ++k) sum += r.U32(4 * k);
    EXPECT_EQ(sum, 0xB1B0AFBAu) << "checkSumAdjustment";

    const size_t head = t["head"].first, hhea = t["hhea"].first, os2 = t["OS/2"].first;
    const int upm = r.U16(head + 18), u = kWebFontUnitsPerPixel;
    EXPECT_EQ(upm, 16 * u);
    EXPECT_EQ(r.S16(head + 50), 1);  // long loca offsets
    const int ascent = r.S16(hhea + 4);
    EXPECT_EQ(ascent - r.S16(hhea + 6), 16 * u);
    EXPECT_EQ(r.S16(hhea + 8), 0);
    EXPECT_EQ(r.S16(os2 + 68), ascent);                    // typographic ascender
    EXPECT_EQ(r.S16(os2 + 68) - r.S16(os2 + 70), 16 * u);  // and descender
    EXPECT_EQ(r.U16(os2 + 74) + r.U16(os2 + 76), 16 * u);  // Windows' the same
    const int glyphs = r.U16(t["maxp"].first + 4);
    EXPECT_EQ(glyphs, 257);
    EXPECT_EQ(r.U16(hhea + 34), glyphs);

    for (int b = 0; b < 256; ++b) {
      const char32_t cp = Cp437CodePoint(static_cast<uint8_t>(b));
      const int want_glyph = 1 + Cp437ByteOf(cp).value_or(static_cast<uint8_t>(b));
      ASSERT_EQ(Lookup(r, t["cmap"].first, cp), want_glyph) << "byte " << b;
      const int g = 1 + b;
      EXPECT_EQ(r.U16(t["hmtx"].first + 4 * static_cast<size_t>(g)), width * u);
      const size_t loca = t["loca"].first + 4 * static_cast<size_t>(g);
      const size_t at = t["glyf"].first + r.U32(loca), length = r.U32(loca + 4) - r.U32(loca);
      const auto lit = Fill(r, at, length, ascent);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 10; ++x) {
          const uint8_t bits = font.glyph[static_cast<size_t>(b)][static_cast<size_t>(y)];
          const bool on = x < 8    ? (bits & (0x80 >> x)) != 0
                          : x == 8 ? width == 9 && b >= 0xC0 && b <= 0xDF && (bits & 1)
                                   : false;
          ASSERT_EQ(lit[static_cast<size_t>(y)][static_cast<size_t>(x)], on)
              << "byte " << b << " pixel (" << x << "," << y << ")";
        }
      }
    }
    // A character outside CP437 is not in the font: the browser's own
    // font draws it.
    EXPECT_EQ(Lookup(r, t["cmap"].first, 0x4E2D), 0);
  }
}

// The WOFF a page carries holds the TrueType font's tables, each inflated
// back to the very bytes, with the same checksums; its sizes are right.
TEST(WebFontTest, TheWoffHoldsTheTrueTypeTables) {
  const std::string ttf = MakeTrueTypeFont(RandomFont(3), 9);
  const std::string woff = Woff(ttf);
  const Reader t(ttf), w(woff);
  ASSERT_EQ(w.U32(0), 0x774F4646u);
  EXPECT_EQ(w.U32(4), 0x00010000u);
  EXPECT_EQ(w.U32(8), woff.size());
  EXPECT_EQ(woff.size() % 4, 0u);
  EXPECT_EQ(w.U32(16), ttf.size());
  const int n = w.U16(12);
  ASSERT_EQ(n, t.U16(4));
  for (int i = 0; i < n; ++i) {
    const size_t we = 44 + 20 * static_cast<size_t>(i), te = 12 + 16 * static_cast<size_t>(i);
    const std::string tag = woff.substr(we, 4);
    SCOPED_TRACE(tag);
    EXPECT_EQ(tag, ttf.substr(te, 4));
    const size_t at = w.U32(we + 4), packed = w.U32(we + 8), length = w.U32(we + 12);
    EXPECT_EQ(at % 4, 0u);
    EXPECT_EQ(length, t.U32(te + 12));
    EXPECT_EQ(w.U32(we + 16), t.U32(te + 4));
    ASSERT_LE(at + packed, woff.size());
    std::string table(length, '\0');
    if (packed < length) {
      uLongf size = length;
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(table.data()), &size,
                           reinterpret_cast<const Bytef*>(woff.data() + at), packed),
                Z_OK);
      EXPECT_EQ(size, length);
    } else {
      EXPECT_EQ(packed, length);
      table = woff.substr(at, length);
    }
    EXPECT_TRUE(table == ttf.substr(t.U32(te + 8), length));
  }
  EXPECT_LT(woff.size(), ttf.size());
  EXPECT_EQ(Woff(ttf.substr(0, 100)), "");  // a font cut short
}

TEST(WebFontTest, Base64IsRfc4648) {
  const std::pair<const char*, const char*> kCases[] = {{"", ""},
                                                        {"f", "Zg=="},
                                                        {"fo", "Zm8="},
                                                        {"foo", "Zm9v"},
                                                        {"foob", "Zm9vYg=="},
                                                        {"fooba", "Zm9vYmE="},
                                                        {"foobar", "Zm9vYmFy"},
                                                        {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : kCases) EXPECT_EQ(Base64(in), out) << in;
}

// A page with the font: the font in its policy, its face, and nothing else
// loosened; without, today's page.
TEST(WebFontTest, APageWithTheFontAllowsDataFontsAndNoScript) {
  Screen screen;
  const std::string text = "<script>x</script>";
  screen.WritePlain(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const std::string url = WebFontUrl(RandomFont(1), 9);
  const std::string with = RenderHtml(screen, "t", url), without = RenderHtml(screen, "t");
  EXPECT_NE(with.find("content=\"default-src 'none'; style-src 'unsafe-inline'; font-src data:\""),
            std::string::npos);
  EXPECT_NE(with.find("src:url(" + url + ") format(\"woff\")"), std::string::npos);
  EXPECT_NE(without.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
            std::string::npos);
  for (const std::string& page : {with, without}) {
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  }
  EXPECT_EQ(without.find("@font-face"), std::string::npos);
  EXPECT_LT(with.size(), 100u * 1024);  // a random font is far busier than a real one
}

}  // namespace
}  // namespace mview

#include "render/web_font.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "console/glyphs.h"

namespace mview {
namespace {

constexpr int kUnit = kWebFontUnitsPerPixel;
constexpr int kUnitsPerEm = 16 * kUnit;
constexpr int kAscent = kWebFontAscentPixels * kUnit;
constexpr int kDescent = (16 - kWebFontAscentPixels) * kUnit;
constexpr int kGlyphs = 257;  // .notdef, then byte 0 to byte 255

// Big-endian numbers appended to a table.
class Table {
 public:
  void U8(int v) { bytes_ += static_cast<char>(v & 0xFF); }
  void U16(int v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(static_cast<int>(v >> 16));
    U16(static_cast<int>(v & 0xFFFF));
  }
  void Zeros(size_t n) { bytes_.append(n, '\0'); }
  void Raw(std::string_view s) { bytes_ += s; }
  void Put16At(size_t at, int v) {
    bytes_[at] = static_cast<char>((v >> 8) & 0xFF);
    bytes_[at + 1] = static_cast<char>(v & 0xFF);
  }
  void Put32At(size_t at, uint32_t v) {
    Put16At(at, static_cast<int>(v >> 16));
    Put16At(at + 2, static_cast<int>(v & 0xFFFF));
  }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The sum of a table's big-endian 32-bit words, the last zero-padded.
uint32_t Checksum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) {
      word = (word << 8) | (i + k < bytes.size() ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    }
    sum += word;
  }
  return sum;
}

// The binary-search fields of a table directory or a format 4 cmap for `n`
// entries of `size` bytes: searchRange, entrySelector, rangeShift.
void SearchFields(Table& t, int n, int size) {
  int power = 1, log = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log;
  }
  t.U16(power * size);
  t.U16(log);
  t.U16(n * size - power * size);
}

// A rectangle of lit pixels: columns [x0, x1), rows [y0, y1) from the
// cell's top.
struct Rect {
  int x0, x1, y0, y1;
};

// The lit pixels of one glyph as rectangles: runs of each row, a run
// carried down while the next row has the very same run.
std::vector<Rect> Rectangles(const std::array<uint8_t, 16>& rows, bool ninth) {
  std::vector<Rect> done, open;
  for (int y = 0; y <= 16; ++y) {
    std::vector<Rect> runs;
    if (y < 16) {
      const int bits = (rows[y] << 1) | (ninth ? (rows[y] & 1) : 0);  // 9 columns, high first
      for (int x = 0; x < 9;) {
        if (bits & (0x100 >> x)) {
          int end = x;
          while (end < 9 && (bits & (0x100 >> end))) ++end;
          runs.push_back({x, end, y, y + 1});
          x = end;
        } else {
          ++x;
        }
      }
    }
    std::vector<Rect> next;
    for (Rect& run : runs) {
      auto same = std::find_if(open.begin(), open.end(),
                               [&](const Rect& r) { return r.x0 == run.x0 && r.x1 == run.x1; });
      if (same != open.end()) {
        run.y0 = same->y0;
        open.erase(same);
      }
      next.push_back(run);
    }
    done.insert(done.end(), open.begin(), open.end());
    open = next;
  }
  return done;
}

struct GlyphData {
  std::string bytes;  // the glyf entry; empty for a blank glyph
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0, points = 0, contours = 0;
};

// One glyph's outline: each rectangle a clockwise contour of four on-curve
// points, in font units with y up from the baseline.
GlyphData Outline(const std::vector<Rect>& rects) {
  GlyphData g;
  if (rects.empty()) return g;
  std::vector<std::pair<int, int>> points;
  for (const Rect& r : rects) {
    const int left = r.x0 * kUnit, right = r.x1 * kUnit;
    const int top = kAscent - r.y0 * kUnit, bottom = kAscent - r.y1 * kUnit;
    points.insert(points.end(), {{left, bottom}, {left, top}, {right, top}, {right, bottom}});
  }
  g.x_min = g.x_max = points[0].first;
  g.y_min = g.y_max = points[0].second;
  for (const auto& [x, y] : points) {
    g.x_min = std::min(g.x_min, x);
    g.x_max = std::max(g.x_max, x);
    g.y_min = std::min(g.y_min, y);
    g.y_max = std::max(g.y_max, y);
  }
  g.points = static_cast<int>(points.size());
  g.contours = static_cast<int>(rects.size());
  Table t;
  t.U16(g.contours);
  t.U16(g.x_min);
  t.U16(g.y_min);
  t.U16(g.x_max);
  t.U16(g.y_max);
  for (int c = 0; c < g.contours; ++c) t.U16(c * 4 + 3);
  t.U16(0);  // no instructions
  // Flags, then x deltas, then y deltas: a delta of 0 is "same", one of at
  // most 255 a byte and its sign; larger ones a word. Runs of a flag are
  // written once with a repeat count.
  constexpr int kOnCurve = 1, kXShort = 2, kYShort = 4, kRepeat = 8, kXSame = 16, kYSame = 32;
  std::vector<int> flags;
  std::string xs, ys;
  auto coordinate = [](int delta, int short_bit, int same_bit, std::string& out) {
    if (delta == 0) return same_bit;
    const int magnitude = delta < 0 ? -delta : delta;
    if (magnitude <= 255) {
      out += static_cast<char>(magnitude);
      return short_bit | (delta > 0 ? same_bit : 0);
    }
    out += static_cast<char>((delta >> 8) & 0xFF);
    out += static_cast<char>(delta & 0xFF);
    return 0;
  };
  int px = 0, py = 0;
  for (const auto& [x, y] : points) {
    int flag = kOnCurve;
    flag |= coordinate(x - px, kXShort, kXSame, xs);
    flag |= coordinate(y - py, kYShort, kYSame, ys);
    flags.push_back(flag);
    px = x;
    py = y;
  }
  for (size_t i = 0; i < flags.size();) {
    size_t run = 1;
    while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256) ++run;
    if (run > 1) {
      t.U8(flags[i] | kRepeat);
      t.U8(static_cast<int>(run - 1));
    } else {
      t.U8(flags[i]);
    }
    i += run;
  }
  t.Raw(xs);
  t.Raw(ys);
  g.bytes = t.bytes();
  while (g.bytes.size() % 4 != 0) g.bytes += '\0';
  return g;
}

// A name in the Windows platform's UTF-16BE.
std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

std::string NameTable() {
  const std::pair<int, std::string_view> kNames[] = {
      {1, "mview PC"}, {2, "Regular"}, {3, "mview PC console"},
      {4, "mview PC"}, {5, "1.0"},     {6, "mviewPC"}};
  Table t;
  const int count = static_cast<int>(std::size(kNames));
  t.U16(0);
  t.U16(count);
  t.U16(6 + 12 * count);
  std::string strings;
  for (const auto& [id, text] : kNames) {
    const std::string s = Utf16(text);
    t.U16(3);      // Windows
    t.U16(1);      // Unicode BMP
    t.U16(0x409);  // English
    t.U16(id);
    t.U16(static_cast<int>(s.size()));
    t.U16(static_cast<int>(strings.size()));
    strings += s;
  }
  t.Raw(strings);
  return t.bytes();
}

// A format 4 map of `glyph_of` (character to glyph), in segments of
// consecutive characters whose glyphs are consecutive too.
std::string CmapTable(const std::map<char32_t, int>& glyph_of) {
  struct Segment {
    int start, end, delta;
  };
  std::vector<Segment> segments;
  for (const auto& [cp, glyph] : glyph_of) {
    const int c = static_cast<int>(cp);
    if (!segments.empty() && segments.back().end == c - 1 && segments.back().delta == glyph - c) {
      segments.back().end = c;
    } else {
      segments.push_back({c, c, glyph - c});
    }
  }
  segments.push_back({0xFFFF, 0xFFFF, 1});  // the closing segment the format asks for
  const int n = static_cast<int>(segments.size());
  Table sub;
  sub.U16(4);
  sub.U16(16 + 8 * n);
  sub.U16(0);
  sub.U16(2 * n);
  SearchFields(sub, n, 2);
  for (const Segment& s : segments) sub.U16(s.end);
  sub.U16(0);
  for (const Segment& s : segments) sub.U16(s.start);
  for (const Segment& s : segments) sub.U16(s.delta & 0xFFFF);
  for (int i = 0; i < n; ++i) sub.U16(0);
  Table t;
  t.U16(0);
  t.U16(1);
  t.U16(3);  // Windows, Unicode BMP
  t.U16(1);
  t.U32(12);
  t.Raw(sub.bytes());
  return t.bytes();
}

// Where the glyphs reach, and their largest outline.
struct GlyphBounds {
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0, max_points = 0, max_contours = 0;
};

GlyphBounds BoundsOf(const std::vector<GlyphData>& glyphs) {
  GlyphBounds b;
  for (const GlyphData& g : glyphs) {
    if (g.contours == 0) continue;
    b.x_min = std::min(b.x_min, g.x_min);
    b.y_min = std::min(b.y_min, g.y_min);
    b.x_max = std::max(b.x_max, g.x_max);
    b.y_max = std::max(b.y_max, g.y_max);
    b.max_points = std::max(b.max_points, g.points);
    b.max_contours = std::max(b.max_contours, g.contours);
  }
  return b;
}

std::string HeadTable(const GlyphBounds& b) {
  Table head;
  head.U32(0x00010000);
  head.U32(0x00010000);
  head.U32(0);  // checkSumAdjustment, set by FontFile()
  head.U32(0x5F0F3CF5);
  head.U16(0x000B);  // baseline at y 0, left side bearing at x 0, integer scaling
  head.U16(kUnitsPerEm);
  head.Zeros(16);  // created, modified
  head.U16(b.x_min);
  head.U16(b.y_min);
  head.U16(b.x_max);
  head.U16(b.y_max);
  head.U16(0);
  head.U16(8);  // lowestRecPPEM
  head.U16(2);
  head.U16(1);  // long loca offsets
  head.U16(0);
  return head.bytes();
}

std::string HheaTable(int advance, const GlyphBounds& b) {
  Table hhea;
  hhea.U32(0x00010000);
  hhea.U16(kAscent);
  hhea.U16(-kDescent);
  hhea.U16(0);
  hhea.U16(advance);
  hhea.U16(0);                  // minLeftSideBearing
  hhea.U16(advance - b.x_max);  // minRightSideBearing
  hhea.U16(b.x_max);
  hhea.U16(1);
  hhea.U16(0);
  hhea.U16(0);
  hhea.Zeros(8);
  hhea.U16(0);
  hhea.U16(kGlyphs);
  return hhea.bytes();
}

std::string MaxpTable(const GlyphBounds& b) {
  Table maxp;
  maxp.U32(0x00010000);
  maxp.U16(kGlyphs);
  maxp.U16(b.max_points);
  maxp.U16(b.max_contours);
  maxp.U16(0);
  maxp.U16(0);
  maxp.U16(2);  // maxZones
  maxp.Zeros(18);
  return maxp.bytes();
}

std::string Os2Table(int advance) {
  Table os2;
  os2.U16(4);
  os2.U16(advance);  // xAvgCharWidth
  os2.U16(400);
  os2.U16(5);
  os2.U16(0);                                                 // installable
  for (int v : {5, 7, 0, 1, 5, 7, 0, 7}) os2.U16(v * kUnit);  // sub- and superscripts
  os2.U16(kUnit);                                             // strikeout size
  os2.U16(5 * kUnit);                                         // and position
  os2.U16(0);
  os2.Zeros(10);  // panose
  os2.Zeros(16);  // Unicode ranges
  os2.Raw("NONE");
  os2.U16(0x40 | 0x80);  // regular; the typographic metrics are the line's
  os2.U16(0x20);
  os2.U16(0xFFFF);
  os2.U16(kAscent);
  os2.U16(-kDescent);
  os2.U16(0);
  os2.U16(kAscent);
  os2.U16(kDescent);
  os2.U32(1);            // code page 1252
  os2.U32(0x80000000u);  // and 437
  os2.U16(7 * kUnit);    // x height
  os2.U16(10 * kUnit);   // cap height
  os2.U16(0);
  os2.U16(0x20);
  os2.U16(1);
  return os2.bytes();
}

std::string PostTable() {
  Table post;
  post.U32(0x00030000);
  post.U32(0);
  post.U16(-3 * kUnit);  // underline position
  post.U16(kUnit);
  post.U32(1);  // fixed pitch
  post.Zeros(16);
  return post.bytes();
}

// The file: the directory, then the tables each on a 4-byte boundary.
// std::map orders the tags as the directory must (by byte: "OS/2" first).
std::string FontFile(const std::map<std::string, std::string>& tables) {
  Table file;
  const int n = static_cast<int>(tables.size());
  file.U32(0x00010000);
  file.U16(n);
  SearchFields(file, n, 16);
  size_t offset = 12 + 16 * static_cast<size_t>(n);
  size_t head_at = 0;
  std::string body;
  for (const auto& [tag, bytes] : tables) {
    file.Raw(tag);
    file.U32(Checksum(bytes));
    file.U32(static_cast<uint32_t>(offset + body.size()));
    file.U32(static_cast<uint32_t>(bytes.size()));
    if (tag == "head") head_at = offset + body.size();
    body += bytes;
    while (body.size() % 4 != 0) body += '\0';
  }
  file.Raw(body);
  file.Put32At(head_at + 8, 0xB1B0AFBAu - Checksum(file.bytes()));
  return file.bytes();
}

}  // namespace

std::string MakeTrueTypeFont(const Font& font, int cell_width, const CodePage& page) {
  const int advance = cell_width * kUnit;
  std::vector<GlyphData> glyphs(kGlyphs);
  for (int b = 0; b < 256; ++b) {
    std::array<uint8_t, 16> rows = font.glyph[static_cast<size_t>(b)];
    const bool ninth = cell_width == 9 && b >= 0xC0 && b <= 0xDF;
    glyphs[static_cast<size_t>(b + 1)] = Outline(Rectangles(rows, ninth));
  }
  const GlyphBounds bounds = BoundsOf(glyphs);

  std::map<std::string, std::string> tables;  // by tag, in the directory's order
  Table glyf, loca;
  for (const GlyphData& g : glyphs) {
    loca.U32(static_cast<uint32_t>(glyf.size()));
    glyf.Raw(g.bytes);
  }
  loca.U32(static_cast<uint32_t>(glyf.size()));
  tables["glyf"] = glyf.bytes();
  tables["loca"] = loca.bytes();
  tables["head"] = HeadTable(bounds);
  tables["hhea"] = HheaTable(advance, bounds);
  Table hmtx;
  for (const GlyphData& g : glyphs) {
    hmtx.U16(advance);
    hmtx.U16(g.x_min);
  }
  tables["hmtx"] = hmtx.bytes();
  tables["maxp"] = MaxpTable(bounds);
  tables["OS/2"] = Os2Table(advance);
  tables["post"] = PostTable();
  tables["name"] = NameTable();
  // Each character to its byte's glyph; a character more than one byte
  // draws to the byte that stands for it.
  std::map<char32_t, int> glyph_of;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    // A byte the page lacks is U+FFFD in a page's text, drawn as its ■.
    const char32_t cp = page.Char(byte).value_or(0xFFFD);
    glyph_of[cp] = 1 + page.ByteOf(cp).value_or(byte);
  }
  tables["cmap"] = CmapTable(glyph_of);
  return FontFile(tables);
}

std::string Woff(const std::string& ttf) {
  auto u16 = [&](size_t at) {
    return at + 2 <= ttf.size()
               ? (static_cast<uint8_t>(ttf[at]) << 8) | static_cast<uint8_t>(ttf[at + 1])
               : 0;
  };
  auto u32 = [&](size_t at) {
    return (static_cast<uint32_t>(u16(at)) << 16) | static_cast<uint32_t>(u16(at + 2));
  };
  const int n = u16(4);
  Table directory, data;
  const size_t data_at = 44 + 20 * static_cast<size_t>(n);
  for (int i = 0; i < n; ++i) {
    const size_t entry = 12 + 16 * static_cast<size_t>(i);
    const size_t at = u32(entry + 8), length = u32(entry + 12);
    if (at + length > ttf.size() || entry + 16 > ttf.size()) return {};
    const std::string_view table(ttf.data() + at, length);
    // Each table deflated by zlib, or kept as it is where that is no smaller.
    uLongf packed_size = compressBound(static_cast<uLong>(length));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(table.data()), static_cast<uLong>(length),
                  Z_BEST_COMPRESSION) != Z_OK ||
        packed_size >= length) {
      packed.assign(table);
    } else {
      packed.resize(packed_size);
    }
    directory.Raw(ttf.substr(entry, 4));
    directory.U32(static_cast<uint32_t>(data_at + data.size()));
    directory.U32(static_cast<uint32_t>(packed.size()));
    directory.U32(static_cast<uint32_t>(length));
    directory.U32(u32(entry + 4));
    data.Raw(packed);
    while (data.size() % 4 != 0) data.U8(0);
  }
  Table woff;
  woff.U32(0x774F4646);  // "wOFF"
  woff.U32(u32(0));
  woff.U32(static_cast<uint32_t>(data_at + data.size()));
  woff.U16(n);
  woff.U16(0);
  woff.U32(static_cast<uint32_t>(ttf.size()));
  woff.U16(1);
  woff.U16(0);
  woff.Zeros(20);  // no metadata, no private data
  woff.Raw(directory.bytes());
  woff.Raw(data.bytes());
  return woff.bytes();
}

std::string WebFontUrl(const Font& font, int cell_width, const CodePage& page) {
  return "data:font/woff;base64," + Base64(Woff(MakeTrueTypeFont(font, cell_width, page)));
}

}  // namespace mview

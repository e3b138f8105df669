#include "console/graphics.h"

#include <algorithm>

namespace mview {

namespace {

// A colour channel as sixel's whole percent, rounded to the nearest.
int Percent(uint32_t channel) { return static_cast<int>((channel * 100 + 127) / 255); }

// One colour's sixels across a band, run-length coded, trailing blanks cut.
void AppendSixelRow(std::string& out, const uint8_t* sixels, int width) {
  int end = width;
  while (end > 0 && sixels[end - 1] == 0) --end;
  for (int x = 0; x < end;) {
    int run = 1;
    while (x + run < end && sixels[x + run] == sixels[x]) ++run;
    const char ch = static_cast<char>('?' + sixels[x]);
    if (run > 3) {
      out += '!';
      out += std::to_string(run);
      out += ch;
    } else {
      out.append(static_cast<size_t>(run), ch);
    }
    x += run;
  }
}

}  // namespace

std::string EncodeSixel(const PalettePixels& picture, const uint32_t palette[16],
                        const std::vector<bool>& rows) {
  const int width = picture.width, height = picture.height;
  // P2 = 1: pixels no colour sets keep what the terminal shows. The raster
  // attributes give 1:1 pixels and the size.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  for (int c = 0; c < 16; ++c) {
    // "#c;2;r;g;b", each as its own append (a chain of + trips a GCC 12
    // warning at -O3).
    out += '#';
    out += std::to_string(c);
    out += ";2;";
    out += std::to_string(Percent(palette[c] >> 16));
    out += ';';
    out += std::to_string(Percent((palette[c] >> 8) & 0xFF));
    out += ';';
    out += std::to_string(Percent(palette[c] & 0xFF));
  }
  std::vector<uint8_t> sixels(static_cast<size_t>(16) * static_cast<size_t>(width));
  for (int top = 0; top < height; top += 6) {
    std::fill(sixels.begin(), sixels.end(), 0);
    uint16_t present = 0;
    for (int k = 0; k < 6 && top + k < height; ++k) {
      const int y = top + k;
      if (!rows.empty() && (static_cast<size_t>(y) >= rows.size() || !rows[y])) continue;
      const auto* line = reinterpret_cast<const uint8_t*>(picture.pixels.data()) +
                         static_cast<size_t>(y) * static_cast<size_t>(width);
      const auto bit = static_cast<uint8_t>(1 << k);
      for (int x = 0; x < width; ++x) {
        const int colour = line[x] & 0x0F;
        sixels[static_cast<size_t>(colour) * static_cast<size_t>(width) + x] |= bit;
        present = static_cast<uint16_t>(present | (1 << colour));
      }
    }
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      if (!(present & (1 << c))) continue;
      if (!first) out += '$';  // back to the band's start for the next colour
      first = false;
      out += '#' + std::to_string(c);
      AppendSixelRow(out, &sixels[static_cast<size_t>(c) * static_cast<size_t>(width)], width);
    }
    if (top + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    const bool two = i + 1 < bytes.size();
    if (two) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string KittyCommand(std::string_view control, std::string_view payload,
                         std::string_view continuation) {
  constexpr size_t kChunk = 4096;  // the protocol's limit; a multiple of 4
  const std::string data = Base64(payload);
  std::string out;
  size_t at = 0;
  do {
    const size_t n = std::min(kChunk, data.size() - at);
    const bool more = at + n < data.size();
    out += "\x1b_G";
    std::string keys(at == 0 ? control : continuation);
    if (more) keys += keys.empty() ? "m=1" : ",m=1";
    out += keys;
    if (!data.empty()) {
      out += ';';
      out.append(data, at, n);
    }
    out += "\x1b\\";
    at += n;
  } while (at < data.size());
  return out;
}

std::string KittyShow(uint32_t id, std::string_view png) {
  // f=100: a PNG file; p=1: the one placement, replaced; q=2: no answers;
  // C=1: the cursor stays.
  return KittyCommand("a=T,f=100,i=" + std::to_string(id) + ",p=1,q=2,C=1", png);
}

std::string KittyBlink(uint32_t id, std::string_view png, int gap_ms) {
  const std::string i = std::to_string(id), gap = std::to_string(gap_ms);
  // The first frame's gap, the second frame, then the loop (s=3) for ever
  // (v=1).
  std::string out = "\x1b_Ga=a,i=" + i + ",r=1,z=" + gap + ",q=2\x1b\\";
  out += KittyCommand("a=f,f=100,i=" + i + ",z=" + gap + ",q=2", png, "a=f,q=2");
  out += "\x1b_Ga=a,i=" + i + ",s=3,v=1,q=2\x1b\\";
  return out;
}

std::string KittyDelete(uint32_t id) {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

}  // namespace mview

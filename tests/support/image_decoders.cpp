#include "tests/support/image_decoders.h"

#include <cctype>
#include <cstdlib>

namespace mview {
namespace {

// Digits at `at`, as a number; `at` moves past them.
int Number(const std::string& s, size_t& at) {
  int n = 0;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
    n = n * 10 + (s[at] - '0');
    ++at;
  }
  return n;
}

// ';'-separated numbers at `at`.
std::vector<int> Numbers(const std::string& s, size_t& at) {
  std::vector<int> v{Number(s, at)};
  while (at < s.size() && s[at] == ';') {
    ++at;
    v.push_back(Number(s, at));
  }
  return v;
}

}  // namespace

SixelImage DecodeSixel(const std::string& bytes) {
  SixelImage image;
  size_t at = 0;
  if (bytes.compare(0, 2, "\x1bP") != 0) {
    image.error = "no DCS";
    return image;
  }
  at = 2;
  std::vector<int> params = Numbers(bytes, at);
  if (at >= bytes.size() || bytes[at] != 'q') {
    image.error = "no q after the parameters";
    return image;
  }
  ++at;
  image.p2 = params.size() > 1 ? params[1] : 0;
  if (at < bytes.size() && bytes[at] == '"') {
    ++at;
    std::vector<int> raster = Numbers(bytes, at);
    if (raster.size() != 4) {
      image.error = "raster attributes of other than four numbers";
      return image;
    }
    image.aspect_numerator = raster[0];
    image.aspect_denominator = raster[1];
    image.width = raster[2];
    image.height = raster[3];
  }
  if (image.width <= 0 || image.height <= 0) {
    image.error = "no size";
    return image;
  }
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, -1);
  int colour = 0, x = 0, band = 0;
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c == '\x1b') {
      if (bytes.compare(at, 2, "\x1b\\") != 0) {
        image.error = "ESC but not ST";
        return image;
      }
      image.ok = at + 2 == bytes.size();
      if (!image.ok) image.error = "bytes after ST";
      return image;
    }
    ++at;
    if (c == '#') {
      std::vector<int> v = Numbers(bytes, at);
      if (v.size() == 5 && v[1] == 2) {
        image.registers[v[0]] = {v[2], v[3], v[4]};
      } else if (v.size() != 1) {
        image.error = "a colour introducer of " + std::to_string(v.size()) + " numbers";
        return image;
      }
      colour = v[0];
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      int count = 1;
      char sixel = c;
      if (c == '!') {
        count = Number(bytes, at);
        if (at >= bytes.size() || bytes[at] < '?' || bytes[at] > '~') {
          image.error = "a repeat without its sixel";
          return image;
        }
        sixel = bytes[at++];
      }
      const int bits = sixel - '?';
      for (int i = 0; i < count; ++i, ++x) {
        for (int k = 0; k < 6; ++k) {
          if (!(bits & (1 << k))) continue;
          const int y = band * 6 + k;
          if (x >= image.width || y >= image.height) {
            image.error = "a pixel outside the raster";
            return image;
          }
          image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
        }
      }
    } else {
      image.error = std::string("an unexpected byte ") + std::to_string(static_cast<unsigned char>(c));
      return image;
    }
  }
  image.error = "no ST";
  return image;
}

std::string DecodeBase64(const std::string& text, bool* ok) {
  *ok = text.size() % 4 == 0;
  std::string out;
  uint32_t v = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size() && *ok; ++i) {
    const char c = text[i];
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else if (c == '=' && i + 2 >= text.size()) break;
    else {
      *ok = false;
      break;
    }
    v = (v << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

std::vector<KittyCommandParts> DecodeKitty(const std::string& bytes, std::string* error) {
  std::vector<KittyCommandParts> commands;
  bool continuing = false;
  std::string base64;
  for (size_t at = bytes.find("\x1b_G"); at != std::string::npos;
       at = bytes.find("\x1b_G", at)) {
    const size_t end = bytes.find("\x1b\\", at);
    if (end == std::string::npos) {
      *error = "a command without its ST";
      return commands;
    }
    const std::string body = bytes.substr(at + 3, end - at - 3);
    at = end + 2;
    const size_t semi = body.find(';');
    const std::string keys = body.substr(0, semi);
    const std::string data = semi == std::string::npos ? "" : body.substr(semi + 1);
    std::map<std::string, std::string> parsed;
    for (size_t k = 0; k < keys.size();) {
      size_t comma = keys.find(',', k);
      if (comma == std::string::npos) comma = keys.size();
      const std::string pair = keys.substr(k, comma - k);
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        *error = "a key without a value: " + pair;
        return commands;
      }
      parsed[pair.substr(0, eq)] = pair.substr(eq + 1);
      k = comma + 1;
    }
    if (!continuing) {
      commands.emplace_back();
      commands.back().keys = parsed;
      base64.clear();
    } else {
      commands.back().later_keys.push_back(keys);
    }
    commands.back().chunk_sizes.push_back(data.size());
    base64 += data;
    continuing = parsed.count("m") > 0 && parsed["m"] == "1";
    if (!continuing) {
      bool ok = false;
      commands.back().payload = DecodeBase64(base64, &ok);
      if (!ok) {
        *error = "a payload that is not base64";
        return commands;
      }
    }
  }
  if (continuing) *error = "the last command goes on (m=1)";
  return commands;
}

}  // namespace mview

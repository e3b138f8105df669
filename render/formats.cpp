#include "render/formats.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "console/glyphs.h"
#include "console/row_text.h"

namespace mview {
namespace {

int Foreground(uint8_t attr) { return attr & 0x0F; }
int Background(uint8_t attr) { return (attr >> 4) & 0x07; }
bool Blinks(uint8_t attr) { return (attr & 0x80) != 0; }
// The background 0-15: with iCE colours the blink bit brightens it.
int Background(uint8_t attr, bool ice) { return Background(attr) | (ice && Blinks(attr) ? 8 : 0); }

std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", rgb);
  return text;
}

// Text as HTML text: the characters that could start markup escaped.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

std::vector<RowCells> ScreenRows(const Screen& screen) {
  std::vector<RowCells> rows;
  rows.reserve(kRows);
  for (int r = 1; r <= kRows; ++r) rows.push_back(screen.Row(r));
  return rows;
}

std::string RenderText(std::span<const RowCells> rows, const CodePage& page) {
  std::string out;
  for (const RowCells& row : rows) AppendRowText(out, row, page);
  return out;
}

std::string RenderAnsi(std::span<const RowCells> rows, ColourMode mode, const CodePage& page,
                       bool ice) {
  std::string out;
  for (const RowCells& row : rows) {
    AppendRowAnsi(out, row, mode, page, ice);
    out += '\n';
  }
  return out;
}

std::string HtmlHead(std::string_view title, std::string_view font_url, bool ice) {
  const bool pc_font = !font_url.empty();
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'";
  out += pc_font ? "; font-src data:\">\n<title>" : "\">\n<title>";
  AppendEscaped(out, title);
  out += "</title>\n<style>\n";
  if (pc_font) {
    // Every glyph is its cell's pixels on whole pixels of a 16px em, its
    // ascent and descent the cell's 16 rows: at 16px, with no kerning,
    // ligatures or synthesised styles, each character fills one cell
    // exactly and a span's background its row.
    out += "@font-face{font-family:\"mview PC\";src:url(";
    out += font_url;
    out +=
        ") format(\"woff\")}\n"
        "html,body{background:#000000;margin:0;padding:0}\n"
        "pre{margin:0;padding:0;font-family:\"mview PC\",monospace;font-size:16px;"
        "line-height:16px;font-kerning:none;font-variant-ligatures:none;font-synthesis:none;"
        "text-rendering:optimizeSpeed}\n";
  } else {
    out +=
        "html,body{background:#000000;margin:0;padding:0}\n"
        "pre{margin:0;padding:0;font-family:monospace;font-size:16px;line-height:16px}\n";
  }
  out +=
      "span{display:inline}\n"
      // The PC blinked at about 1.9 Hz: shown and hidden a quarter second
      // each, shown first.
      ".k{animation:k 0.53s step-end infinite}\n"
      "@keyframes k{50%{color:transparent}}\n";
  for (int i = 0; i < 16; ++i)
    out += ".f" + std::to_string(i) + "{color:" + Hex(kVgaPalette[i]) + "}\n";
  for (int i = 0; i < (ice ? 16 : 8); ++i) {
    out += ".b" + std::to_string(i) + "{background:" + Hex(kVgaPalette[i]) + "}\n";
  }
  out += "</style></head>\n<body><pre>";
  return out;
}

void AppendHtmlRow(std::string& out, const RowCells& row, bool first, const CodePage& page,
                   bool ice) {
  if (!first) out += "\n";
  int c = 0;
  while (c < kColumns) {
    const uint8_t attr = row.attr[c];
    out += "<span class=\"f" + std::to_string(Foreground(attr)) + " b" +
           std::to_string(Background(attr, ice)) + (Blinks(attr) && !ice ? " k" : "") + "\">";
    std::string text;
    for (; c < kColumns && row.attr[c] == attr; ++c) text += page.TextGlyph(row.ch[c]);
    AppendEscaped(out, text);
    out += "</span>";
  }
}

std::string RenderHtml(std::span<const RowCells> rows, std::string_view title,
                       std::string_view font_url, const CodePage& page, bool ice) {
  std::string out = HtmlHead(title, font_url, ice);
  for (size_t r = 0; r < rows.size(); ++r) AppendHtmlRow(out, rows[r], r == 0, page, ice);
  out += kHtmlEnd;
  return out;
}

void ToPictureCells(std::span<RowCells> rows, const CodePage& page) {
  if (!page.is_utf8()) return;
  for (RowCells& row : rows) {
    for (uint8_t& c : row.ch) c = page.Cp437Cell(c);
  }
}

Picture DrawPicture(std::span<const RowCells> rows, const Font& font, int cell_width, bool ice) {
  Picture p;
  const int count = static_cast<int>(std::min<size_t>(rows.size(), kMostPictureRows));
  p.width = kColumns * cell_width;
  p.height = count * 16;
  p.pixels.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), '\0');
  for (int r = 0; r < count; ++r) {
    const RowCells& row = rows[static_cast<size_t>(r)];
    for (int c = 0; c < kColumns; ++c) {
      const uint8_t ch = row.ch[c], attr = row.attr[c];
      const char fg = static_cast<char>(Foreground(attr)), bg = static_cast<char>(Background(attr, ice));
      const bool line_drawing = ch >= 0xC0 && ch <= 0xDF;
      for (int y = 0; y < 16; ++y) {
        const uint8_t bits = font.glyph[ch][y];
        char* out = &p.pixels[static_cast<size_t>((r * 16 + y) * p.width + c * cell_width)];
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
        if (cell_width == 9) out[8] = line_drawing && (bits & 1) ? fg : bg;
      }
    }
  }
  return p;
}

std::string EncodePng(const Picture& picture, std::span<const PngText> texts) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i].red = static_cast<png_byte>(kVgaPalette[i] >> 16);
    palette[i].green = static_cast<png_byte>(kVgaPalette[i] >> 8);
    palette[i].blue = static_cast<png_byte>(kVgaPalette[i]);
  }
  png_set_PLTE(png, info, palette, 16);
  std::vector<png_text> chunks(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    chunks[i].compression = PNG_ITXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(texts[i].keyword.c_str());
    chunks[i].text = const_cast<char*>(texts[i].text.c_str());
    chunks[i].text_length = 0;
    chunks[i].itxt_length = texts[i].text.size();
    chunks[i].lang = nullptr;
    chunks[i].lang_key = nullptr;
  }
  if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
  png_set_compression_level(png, 9);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  std::string packed(static_cast<size_t>((picture.width + 1) / 2), '\0');
  for (int y = 0; y < picture.height; ++y) {
    const char* row = &picture.pixels[static_cast<size_t>(y * picture.width)];
    for (int x = 0; x < picture.width; x += 2) {
      int hi = row[x], lo = x + 1 < picture.width ? row[x + 1] : 0;
      packed[static_cast<size_t>(x / 2)] = static_cast<char>((hi << 4) | lo);
    }
    png_write_row(png, reinterpret_cast<png_const_bytep>(packed.data()));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace mview

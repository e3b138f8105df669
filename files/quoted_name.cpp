#include "files/quoted_name.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>

#include "common/utf8.h"

namespace mview {
namespace {

// Characters that a message shows as \u{HHHH}: C1 controls, and the
// format controls that would reorder the text around them.
bool ShownAsCodePoint(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string& out, unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

// One piece of a name: `length` bytes at the front of what is left, shown
// as they are (kAsIs), byte by byte as \xHH (kBytes) or as one \u{HHHH}.
struct Piece {
  enum Kind { kAsIs, kBytes, kCodePoint } kind;
  size_t length;
  char32_t code_point;
};

Piece NextPiece(std::string_view rest, bool utf8) {
  const auto byte = static_cast<unsigned char>(rest[0]);
  if (byte < 0x80) {
    return {byte < 0x20 || byte == 0x7F ? Piece::kBytes : Piece::kAsIs, 1, byte};
  }
  if (!utf8) return {Piece::kBytes, 1, byte};
  const Utf8Char c = DecodeUtf8(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  if (c.kind != Utf8Char::kChar) return {Piece::kBytes, 1, byte};
  return {ShownAsCodePoint(c.code_point) ? Piece::kCodePoint : Piece::kAsIs, c.length,
          c.code_point};
}

}  // namespace

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::string Escaped(std::string_view name, bool utf8) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const Piece piece = NextPiece(name.substr(i), utf8);
    switch (piece.kind) {
      case Piece::kAsIs:
        if (name[i] == '\\' || name[i] == '\'') out += '\\';
        out.append(name, i, piece.length);
        break;
      case Piece::kBytes:
        AppendHex(out, static_cast<unsigned char>(name[i]));
        break;
      case Piece::kCodePoint: {
        char text[12];
        std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(piece.code_point));
        out += text;
        break;
      }
    }
    i += piece.length;
  }
  return out;
}

std::string Escaped(std::string_view name) { return Escaped(name, LocaleIsUtf8()); }

std::string Quoted(std::string_view name) { return "'" + Escaped(name) + "'"; }

std::string ShellQuoted(std::string_view name) {
  const bool utf8 = LocaleIsUtf8();
  std::string out = "'";
  for (size_t i = 0; i < name.size();) {
    const Piece piece = NextPiece(name.substr(i), utf8);
    if (piece.kind == Piece::kAsIs) {
      if (name[i] == '\'') {
        out += "'\\''";
      } else {
        out.append(name, i, piece.length);
      }
    } else {
      // Out of the quotes, as $'\xHH' a byte: the word stays one, and
      // bash puts the same bytes back.
      out += "'$'";
      for (size_t k = 0; k < piece.length; ++k) {
        AppendHex(out, static_cast<unsigned char>(name[i + k]));
      }
      out += "''";
    }
    i += piece.length;
  }
  return out + "'";
}

}  // namespace mview

// Reading UTF-8 one character at a time, as names and typed text come from
// Linux: what the next character is, whether it is cut short, or whether the
// bytes are no UTF-8 at all.
#ifndef MVIEW_COMMON_UTF8_H_
#define MVIEW_COMMON_UTF8_H_

#include <cstddef>
#include <cstdint>

namespace mview {

struct Utf8Char {
  enum Kind {
    kChar,     // a whole character: `code_point`, `length` bytes
    kCut,      // the start of a character whose other bytes are missing
    kInvalid,  // the first byte begins no character
  };
  Kind kind;
  char32_t code_point;
  size_t length;
};

/// The character at the start of `bytes` (`count` of them, at least one).
/// Overlong forms, surrogates and code points past U+10FFFF are invalid.
inline Utf8Char DecodeUtf8(const uint8_t* bytes, size_t count) {
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return {Utf8Char::kChar, lead, 1};
  size_t length;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return {Utf8Char::kInvalid, 0, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == count) return {Utf8Char::kCut, 0, i};
    const uint8_t b = bytes[i];
    if ((b & 0xC0) != 0x80) return {Utf8Char::kInvalid, 0, 1};
    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF.
    if (i == 1 && ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b >= 0xA0) ||
                   (lead == 0xF0 && b < 0x90) || (lead == 0xF4 && b >= 0x90))) {
      return {Utf8Char::kInvalid, 0, 1};
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return {Utf8Char::kChar, cp, length};
}

}  // namespace mview

#endif  // MVIEW_COMMON_UTF8_H_

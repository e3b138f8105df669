#include "console/keys.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/utf8.h"
#include "console/glyphs.h"

namespace mview {
namespace {

// Final letters of CSI and SS3 cursor and function keys.
uint8_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
      return scan::kF1;
    case 'Q':
      return scan::kF1 + 1;
    case 'R':
      return scan::kF1 + 2;
    case 'S':
      return scan::kF1 + 3;
    default:
      return 0;
  }
}

// The number of an `ESC [ n ~` key.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPgUp;
    case 6:
      return scan::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(scan::kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(scan::kF1 + 5 + n - 17);
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return 0;
  }
}

// A sequence of a key; scan code 0 for one the PC had no name for, which
// still counts as a key pressed.
Decoded Found(uint8_t scan_code, size_t used) {
  return Decoded{Decoded::kKey, ExtendedKey(scan_code), used};
}

Decoded Reply(size_t used) { return Decoded{Decoded::kIgnored, Key{}, used}; }

Decoded EscAlone() { return Decoded{Decoded::kKey, CharKey(kEscKey), 1}; }

Decoded NeedMore() { return Decoded{Decoded::kNeedMore, {}, 0}; }

// The start of a reply from the terminal: wait for the rest of it.
Decoded NeedReply() { return Decoded{Decoded::kNeedMore, {}, 0, /*reply=*/true}; }

// The 8-bit forms of the introducers the terminal's replies begin with,
// and of ST: each stands for ESC and a letter.
constexpr uint8_t kC1Dcs = 0x90, kC1Csi = 0x9B, kC1St = 0x9C, kC1Osc = 0x9D, kC1Apc = 0x9F;

bool IsC1Introducer(uint8_t b) { return b == kC1Dcs || b == kC1Csi || b == kC1Osc || b == kC1Apc; }

// Whether b[i] (0x80 to 0xBF) is the continuation of a UTF-8 character
// begun before it, from `start` on: then it is no C1 control.
bool InUtf8Char(const uint8_t* b, size_t start, size_t i, bool utf8) {
  if (!utf8) return false;
  for (size_t back = 1; back <= 3 && i >= start + back; ++back) {
    const uint8_t c = b[i - back];
    if ((c & 0xC0) == 0x80) continue;
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    return length > back;
  }
  return false;
}

// A string: DCS, APC or OSC, its introducer `intro` bytes long (ESC and a
// letter, or the 8-bit control), up to ST (ESC \ or 0x9C) or BEL after
// OSC. Nothing when the bytes are to be taken as keys instead. A kitty
// graphics reply (APC G) is always awaited, expected or not.
std::optional<Decoded> DecodeString(const uint8_t* b, size_t n, size_t intro, bool osc, bool final,
                                    bool expected, bool utf8) {
  const size_t limit = std::min(n, kReplyStringMax);
  for (size_t i = intro; i < limit; ++i) {
    if (osc && b[i] == '\a') return Reply(i + 1);
    if (b[i] == kC1St && !InUtf8Char(b, intro, i, utf8)) return Reply(i + 1);
    // Another sequence begins (a device attributes report among them): the
    // string broke off before its end.
    if (IsC1Introducer(b[i]) && !InUtf8Char(b, intro, i, utf8)) return Reply(i);
    if (b[i] != kEscKey) continue;
    if (i + 1 == n) break;  // perhaps the first byte of ST
    if (b[i + 1] == '\\') return Reply(i + 2);
    if (expected) return Reply(i);
    // Another reply beginning ends it whenever it comes.
    const uint8_t next = b[i + 1];
    if (next == 'P' || next == '_' || next == ']') return Reply(i);
    if (next == '[') {
      if (i + 2 == n && !final) return NeedMore();
      if (i + 2 < n && (b[i + 2] == '?' || b[i + 2] == '>')) return Reply(i);
    }
    return std::nullopt;
  }
  // A string start that grew this long is no one's typing.
  if (n >= kReplyStringMax) {
    Decoded cut = Reply(kReplyStringMax);
    cut.cut_off = true;
    return cut;
  }
  if (!expected) return final ? std::nullopt : std::optional<Decoded>(NeedMore());
  if (final) return Reply(n);
  return NeedReply();
}

// CSI parameters intermediates final, as ECMA-48 lays it out, the
// introducer `intro` bytes long (ESC [, or 0x9B).
Decoded DecodeCsi(const uint8_t* b, size_t n, size_t intro, bool final, bool expected) {
  // ESC [ ? and ESC [ > start what the terminal says of itself, never a key.
  const bool private_or_more =
      n > intro && (b[intro] == '?' || b[intro] == '>' || b[intro] == '=');
  // The 8-bit CSI is no key either.
  const bool reply_shaped = intro == 1 || (n > intro && (b[intro] == '?' || b[intro] == '>'));
  const bool awaited_reply = expected && reply_shaped;
  size_t i = intro;
  int first = -1;
  bool in_first = true;
  const size_t limit = std::min(n, kReplyStringMax);
  while (i < limit && b[i] >= 0x30 && b[i] <= 0x3F) {
    if (b[i] >= '0' && b[i] <= '9' && in_first) {
      if (first < 0) first = 0;
      if (first < 1000) first = first * 10 + (b[i] - '0');
    } else {
      in_first = false;
    }
    ++i;
  }
  while (i < limit && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  if (i == kReplyStringMax && reply_shaped) {
    // Too long to wait for: dropped, and its rest up to its final byte.
    Decoded cut = Reply(i);
    cut.cut_off = true;
    cut.cut_csi = true;
    return cut;
  }
  if (awaited_reply && i == n) {
    if (final) return Reply(i);  // given up on
    return NeedReply();
  }
  // While replies may come, any CSI cut short may be one: its rest is given
  // the reply's wait, and only then is the ESC a key of its own.
  if (i == n) {
    if (final) return intro == 1 ? Reply(n) : EscAlone();
    return expected ? NeedReply() : NeedMore();
  }
  uint8_t f = b[i];
  if (f < 0x40 || f > 0x7E) {
    // A reply broken off; else not a sequence after all: the ESC is a key of
    // its own.
    if (awaited_reply || intro == 1) return Reply(i);
    return EscAlone();
  }
  size_t used = i + 1;
  if (intro == 1) return Reply(used);
  if (f == '~') return Found(TildeKey(first), used);
  // What the terminal says of itself: device attributes, status reports,
  // window reports (t), and cursor reports (row;column R, which a key with
  // modifiers, 1;m R, is not).
  if (f == 'c' || f == 'n' || f == 't' || private_or_more) return Reply(used);
  if (f == 'R' && first > 1) return Reply(used);
  return Found(LetterKey(f), used);
}

// The PC scan code of a letter key (Alt+letter), 0 for other bytes.
uint8_t LetterScanCode(uint8_t letter) {
  static constexpr uint8_t kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return kScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kScan[letter - 'A'];
  return 0;
}

}  // namespace

size_t StringRest(const uint8_t* b, size_t n, bool csi, bool* ended) {
  *ended = false;
  for (size_t i = 0; i < n; ++i) {
    if (csi) {
      if (b[i] >= 0x20 && b[i] <= 0x3F) continue;
      *ended = true;
      // Its final byte ends it; anything else begins what follows.
      return b[i] >= 0x40 && b[i] <= 0x7E ? i + 1 : i;
    }
    if (b[i] == '\a' || b[i] == kC1St) {
      *ended = true;
      return i + 1;
    }
    if (IsC1Introducer(b[i])) {
      *ended = true;
      return i;
    }
    if (b[i] == kEscKey) {
      if (i + 1 == n) return i;
      *ended = true;
      // ST ends it; any other sequence begins after it broke off.
      return b[i + 1] == '\\' ? i + 2 : i;
    }
  }
  return n;
}

Decoded DecodeKey(const uint8_t* b, size_t n, const KeyStrings& table, bool final, bool utf8,
                  bool replies_expected) {
  // The 8-bit introducers: no UTF-8 character begins with one.
  if (b[0] == kC1Dcs || b[0] == kC1Osc || b[0] == kC1Apc) {
    const bool kitty = b[0] == kC1Apc && n >= 2 && b[1] == 'G';
    if (std::optional<Decoded> s = DecodeString(b, n, 1, b[0] == kC1Osc, final,
                                                replies_expected || kitty, utf8)) {
      return *s;
    }
  } else if (b[0] == kC1Csi) {
    return DecodeCsi(b, n, 1, final, replies_expected);
  }
  if (utf8 && b[0] >= 0x80) {
    Utf8Char c = DecodeUtf8(b, n);
    if (c.kind == Utf8Char::kCut && !final) return Decoded{Decoded::kNeedMore, {}, 0};
    if (c.kind == Utf8Char::kChar) {
      Key key = CharKey(Cp437ByteOf(c.code_point).value_or(kNoSuchGlyph));
      std::memcpy(key.text, b, c.length);
      key.text_size = static_cast<uint8_t>(c.length);
      return Decoded{Decoded::kKey, key, c.length};
    }
    // Not UTF-8, or cut short for good: the byte is a key of its own.
  }
  if (b[0] != kEscKey) {
    uint8_t c = b[0];
    if (c == 127) c = 8;  // the erase key is Backspace
    if (c == 10) c = 13;  // either Enter byte is Enter
    // Ctrl-@ (Ctrl-Space) sends NUL; on the PC it is a key without a
    // character, scan code 3. A bare 0 would read as the start of an
    // extended key whose scan code never comes.
    if (c == 0) return Decoded{Decoded::kKey, ExtendedKey(3), 1};
    return Decoded{Decoded::kKey, CharKey(c), 1};
  }

  // The terminal's own key strings first, longest match wins.
  size_t best = 0;
  uint8_t best_scan = 0;
  bool prefix = false;
  for (const auto& [seq, scan_code] : table) {
    if (seq.size() < 2) continue;
    if (n >= seq.size()) {
      if (std::memcmp(b, seq.data(), seq.size()) == 0 && seq.size() > best) {
        best = seq.size();
        best_scan = scan_code;
      }
    } else if (std::memcmp(b, seq.data(), n) == 0) {
      prefix = true;
    }
  }
  if (prefix && !final) return replies_expected ? NeedReply() : NeedMore();
  if (best > 0) return Found(best_scan, best);

  // While replies may come, an ESC may begin one: it waits as long.
  if (n == 1) return final ? EscAlone() : replies_expected ? NeedReply() : NeedMore();
  uint8_t second = b[1];
  if (second == 'P' || second == '_' || second == ']') {
    const bool kitty = second == '_' && n >= 3 && b[2] == 'G';
    if (std::optional<Decoded> s =
            DecodeString(b, n, 2, second == ']', final, replies_expected || kitty, utf8)) {
      return *s;
    }
  }
  if (second == '[') {
    // The Linux console's F1-F5: ESC [ [ A .. E.
    if (n >= 3 && b[2] == '[') {
      if (n == 3) return final ? EscAlone() : Decoded{Decoded::kNeedMore, {}, 0};
      if (b[3] >= 'A' && b[3] <= 'E') return Found(static_cast<uint8_t>(scan::kF1 + b[3] - 'A'), 4);
      return EscAlone();
    }
    return DecodeCsi(b, n, 2, final, replies_expected);
  }
  if (second == 'O') {
    if (n == 2) return final ? EscAlone() : Decoded{Decoded::kNeedMore, {}, 0};
    // SS3 may carry a modifier digit before its letter (ESC O 5 P).
    size_t i = 2;
    while (i < n && b[i] >= '0' && b[i] <= '9' && i < 4) ++i;
    if (i == n) return final ? EscAlone() : Decoded{Decoded::kNeedMore, {}, 0};
    if (b[i] >= 0x40 && b[i] <= 0x7E) return Found(LetterKey(b[i]), i + 1);
    return EscAlone();
  }
  uint8_t letter_scan = LetterScanCode(second);
  if (letter_scan != 0) return Decoded{Decoded::kKey, ExtendedKey(letter_scan), 2};
  return EscAlone();
}

}  // namespace mview

// Key decoding: terminal input bytes to PC keystrokes. Pure functions.
#ifndef MVIEW_CONSOLE_KEYS_H_
#define MVIEW_CONSOLE_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mview {

/// One PC keystroke: a character code, or code 0 with the scan code of a key
/// that has no character.
struct Key {
  uint8_t code = 0;
  uint8_t scan = 0;
  /// A character typed in UTF-8 of more than one byte: its bytes (code is
  /// its CP437 byte, or 0xFE where CP437 has no such character). Empty for
  /// every other key.
  uint8_t text[4] = {};
  uint8_t text_size = 0;
  bool extended() const { return code == 0; }
  bool operator==(const Key&) const = default;
};

inline Key CharKey(uint8_t code) { return Key{code, 0}; }

/// The character code of the Esc key.
inline constexpr uint8_t kEscKey = 27;
inline Key ExtendedKey(uint8_t scan) { return Key{0, scan}; }

namespace scan {
inline constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                         kDown = 80, kPgDn = 81, kInsert = 82, kDelete = 83;
/// Not a key: while a page is shown (Terminal::ShowPage()), the window's
/// size has changed.
inline constexpr uint8_t kWindowChanged = 0;
}  // namespace scan

/// Key strings of the terminal (from terminfo) with the scan code each
/// stands for; they are tried before the built-in xterm forms.
using KeyStrings = std::vector<std::pair<std::string, uint8_t>>;

struct Decoded {
  enum Kind {
    kKey,       // `key` was decoded from the first `used` bytes
    kIgnored,   // the first `used` bytes are a sequence of no known key
    kNeedMore,  // the bytes are the start of a sequence: wait for more
  };
  Kind kind;
  Key key;
  size_t used;
  /// With kNeedMore: the bytes are the start of a string or reply from the
  /// terminal, worth a longer wait than the start of a key.
  bool reply = false;
  /// With kIgnored: a string dropped at kReplyStringMax bytes, before its
  /// end; the rest of it, up to its terminator, is to be dropped too
  /// (StringRest).
  bool cut_off = false;
  /// ... and it was a CSI, whose rest runs to its final byte.
  bool cut_csi = false;
};

/// The longest string from the terminal (DCS, APC, OSC) waited for whole;
/// one without its terminator by then is dropped.
inline constexpr size_t kReplyStringMax = 4096;

/// Decodes the first key in `bytes` (not empty). When `final` is true no
/// further bytes are coming soon (the ESC wait ran out), so an incomplete
/// sequence gives its first byte as a key and leaves the bytes after it.
/// With `utf8`, a character of several bytes is one key; else each byte is.
/// A complete sequence of no known key (a CSI ending in '~' or a letter, SS3
/// and a letter) is the extended key of scan code 0; the terminal's replies
/// (device attributes, cursor and status reports, window reports ending in
/// 't', DCS, APC and OSC strings) are no keys at all: kIgnored.
///
/// With `replies_expected` (queries to the terminal are outstanding), ESC P,
/// ESC _ and ESC ] always start a string, never an Alt key: it is awaited
/// (kNeedMore with `reply`) until its terminator, ESC \ or 0x9C (or BEL
/// after ESC ]); with `final` set then (its wait ran out) or at
/// kReplyStringMax bytes it is dropped. A private CSI (ESC [ ? or ESC [ >),
/// which no key sends, is awaited and dropped the same way; so is an ESC
/// alone, and any other sequence cut short: only once the reply's wait ran
/// out is its ESC a key. Without `replies_expected` a string cut short is
/// waited for as a key is, and when that wait runs out its bytes are the
/// keys they always were (Alt+P among them); a kitty graphics reply (ESC _ G)
/// is awaited as a reply whenever it comes. A string is ended where another
/// reply begins (a device attributes report inside an unfinished string).
/// The 8-bit introducers 0x90, 0x9B, 0x9D and 0x9F are DCS, CSI, OSC and
/// APC, and 0x9C is ST, except where one continues a UTF-8 character.
Decoded DecodeKey(const uint8_t* bytes, size_t count, const KeyStrings& table, bool final,
                  bool utf8 = false, bool replies_expected = false);

/// The rest of a string or CSI cut off (Decoded::cut_off, cut_csi): how
/// many of `count` bytes belong to it, its terminator (ST, 0x9C or BEL; a
/// CSI's final byte) included; `ended` says whether it ended among them, at
/// its terminator or where another sequence begins (which is left). A last
/// ESC is left too: it may be the first half of ST.
size_t StringRest(const uint8_t* bytes, size_t count, bool csi, bool* ended);

}  // namespace mview

#endif  // MVIEW_CONSOLE_KEYS_H_

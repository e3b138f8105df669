// Any byte stream through the key decoder, the ESC wait simulated, in a
// UTF-8 locale and not: every step consumes at least one byte once the wait
// has run out, never more than it was given, a whole UTF-8 character is one
// key, and the stream always ends.
#include <cstdint>
#include <cstdlib>

#include "common/utf8.h"
#include "console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  static const KeyStrings kTable = {{"\x1bOA", scan::kUp},
                                    {"\x1b[[A", scan::kF1},
                                    {"\x1b[11~", scan::kF1},
                                    {"\x1bOP", scan::kF1}};
  for (bool utf8 : {false, true}) {
    size_t at = 0;
    size_t steps = 0;
    while (at < size) {
      Decoded d = DecodeKey(data + at, size - at, kTable, false, utf8);
      if (d.kind == Decoded::kNeedMore) {
        // No more bytes come before the wait ends.
        d = DecodeKey(data + at, size - at, kTable, true, utf8);
        if (d.kind == Decoded::kNeedMore) std::abort();
      }
      if (d.used == 0 || d.used > size - at) std::abort();
      Utf8Char c = DecodeUtf8(data + at, size - at);
      if (utf8 && data[at] >= 0x80 && c.kind == Utf8Char::kChar) {
        if (d.kind != Decoded::kKey || d.used != c.length || d.key.text_size != c.length) {
          std::abort();
        }
      }
      if (d.key.text_size != 0 && (!utf8 || d.key.code == 0)) std::abort();
      at += d.used;
      if (++steps > size) std::abort();
    }
  }
  return 0;
}

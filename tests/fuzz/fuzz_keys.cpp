// Any byte stream through the key decoder, the ESC wait simulated: every
// step consumes at least one byte once the wait has run out, never more
// than it was given, and the stream always ends.
#include <cstdint>
#include <cstdlib>

#include "console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  static const KeyStrings kTable = {{"\x1bOA", scan::kUp},
                                    {"\x1b[[A", scan::kF1},
                                    {"\x1b[11~", scan::kF1},
                                    {"\x1bOP", scan::kF1}};
  size_t at = 0;
  size_t steps = 0;
  while (at < size) {
    Decoded d = DecodeKey(data + at, size - at, kTable, false);
    if (d.kind == Decoded::kNeedMore) {
      // No more bytes come before the wait ends.
      d = DecodeKey(data + at, size - at, kTable, true);
      if (d.kind == Decoded::kNeedMore) std::abort();
    }
    if (d.used == 0 || d.used > size - at) std::abort();
    if (d.kind == Decoded::kKey && d.key.code == 0 && d.key.scan == 0) std::abort();
    at += d.used;
    if (++steps > size) std::abort();
  }
  return 0;
}

// Any bytes as an ARJ archive: recognised or not, opened, listed twice and
// every entry read, without a crash, a hang or a source breaking its
// promises (never past its declared size, only kEnd after its end). When
// the first byte is odd, each header's CRC-32 is made right first, so that
// the fuzzer reaches past the headers to the methods.
#include <cstdint>
#include <string>

#include "archives/legacy_kinds.h"
#include "tests/fuzz/fuzz_archive.h"

namespace {

void MendHeaderCrcs(std::string& a) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(a[i]); };
  size_t p = 1;
  for (int headers = 0; headers < 64 && p + 4 <= a.size(); ++headers) {
    if (at(p) != 0x60 || at(p + 1) != 0xEA) return;
    size_t size = at(p + 2) | at(p + 3) << 8;
    if (size == 0 || p + 4 + size + 4 > a.size()) return;
    uint32_t crc = mview::archives::Crc32(0, reinterpret_cast<const uint8_t*>(a.data()) + p + 4, size);
    for (int i = 0; i < 4; ++i) a[p + 4 + size + i] = static_cast<char>(crc >> (8 * i));
    size_t next = p + 4 + size + 4;
    while (next + 2 <= a.size() && (at(next) | at(next + 1)) != 0)
      next += 2 + (at(next) | at(next + 1) << 8) + 4;
    next += 2;
    if (size >= 16) next += at(p + 4 + 12) | at(p + 4 + 13) << 8;  // the stored bytes
    p = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string a(reinterpret_cast<const char*>(data), size);
  if (data[0] & 1) MendHeaderCrcs(a);
  mview::fuzz::WalkContainer(mview::archives::kArjKind,
                             reinterpret_cast<const uint8_t*>(a.data()) + 1, a.size() - 1);
  return 0;
}

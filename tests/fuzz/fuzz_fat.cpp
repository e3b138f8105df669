// Any bytes as a FAT image: recognised or not, opened, listed twice and
// every file read, without a crash, a hang or a source breaking its
// promises. When the first byte is odd, the next two choose a sane boot
// sector (cluster size, FATs, root size, FAT size) and the rest are the
// FATs, folders and clusters behind it, so that the fuzzer reaches past
// the boot sector's checks.
#include <cstdint>
#include <string>

#include "archives/legacy_kinds.h"
#include "tests/fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string image;
  if (data[0] & 1) {
    image.assign(512, '\0');
    image.append(reinterpret_cast<const char*>(data) + 3, size - 3);
    image.resize(std::max<size_t>(image.size() + 511 & ~size_t{511}, 512 * 8), '\0');
    auto put16 = [&](size_t at, uint32_t v) {
      image[at] = static_cast<char>(v);
      image[at + 1] = static_cast<char>(v >> 8);
    };
    put16(11, 512);
    image[13] = static_cast<char>(1 << (data[1] & 3));
    put16(14, 1);
    image[16] = static_cast<char>(1 + (data[1] >> 2 & 1));
    put16(17, 16u * (1 + (data[1] >> 3 & 3)));
    put16(19, static_cast<uint32_t>(image.size() / 512));
    put16(22, 1 + (data[2] & 1));
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
  } else {
    image.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  mview::fuzz::WalkContainer(mview::archives::kFatKind,
                             reinterpret_cast<const uint8_t*>(image.data()), image.size());
  return 0;
}

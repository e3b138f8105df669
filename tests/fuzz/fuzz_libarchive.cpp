// Any bytes through the libarchive container (its reads, skips and seeks
// over the archive's bytes, the lone stream's first header, the entry
// sources): opened with every format and filter enabled, listed twice and
// every entry read, never past its declared size.
#include <cstdint>

#include "archives/libarchive.h"
#include "tests/fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mview::fuzz::WalkContainer(mview::archives::kTarKind, data, size);
  return 0;
}

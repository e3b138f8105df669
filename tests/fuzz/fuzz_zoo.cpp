// Any bytes as a ZOO container: recognised or not, opened, listed twice
// and every entry read, without a crash, a hang or a source breaking its
// promises (never past its declared size, only kEnd after its end).
#include <cstdint>

#include "archives/legacy_kinds.h"
#include "tests/fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mview::fuzz::WalkContainer(mview::archives::kZooKind, data, size);
  return 0;
}

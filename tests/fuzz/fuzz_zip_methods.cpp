// Any bytes through the ZIP methods no library reads: shrink, reduce 2-5,
// implode (either dictionary, two or three trees) and deflate64. The first
// byte picks the method and the piece size, the next two the declared size.
#include <cstdint>

#include "archives/zip_legacy.h"
#include "tests/fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  using namespace mview::archives;
  uint8_t pick = data[0];
  uint64_t declared = (size_t{data[1]} | size_t{data[2]} << 8) * 16;
  auto packed = mview::fuzz::Bytes(data + 3, size - 3, 1 + (pick >> 3) * 37);
  std::unique_ptr<mview::ByteSource> d;
  switch (pick & 7) {
    case 0: d = NewShrinkDecoder(std::move(packed), declared); break;
    case 1: case 2: case 3: case 4:
      d = NewReduceDecoder(std::move(packed), declared, pick & 7);
      break;
    case 5: d = NewImplodeDecoder(std::move(packed), declared, (pick >> 3) & 6); break;
    default: d = NewDeflate64Decoder(std::move(packed), declared); break;
  }
  mview::fuzz::DrainChecked(*d, declared, declared, 1 + (pick >> 2) * 101);
  return 0;
}

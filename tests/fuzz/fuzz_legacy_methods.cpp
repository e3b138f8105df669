// Any bytes through the methods of ARJ, ARC and ZOO: the static-Huffman LZ
// (lh5 and ARJ's form), ARJ's method 4, the LZW of crunch, squash and ZOO,
// squeeze and runs. The first byte picks, the next two declare the size.
#include <cstdint>

#include "archives/legacy_methods.h"
#include "tests/fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  using namespace mview::archives;
  uint8_t pick = data[0];
  uint64_t declared = (size_t{data[1]} | size_t{data[2]} << 8) * 16;
  auto packed = mview::fuzz::Bytes(data + 3, size - 3, 1 + (pick >> 3) * 29);
  std::unique_ptr<mview::ByteSource> d;
  uint64_t bound = declared;
  switch (pick & 7) {
    case 0: d = NewLzhStaticDecoder(std::move(packed), declared, kLh5); break;
    case 1: d = NewLzhStaticDecoder(std::move(packed), declared, kArjMethod1To3); break;
    case 2: d = NewArjFastDecoder(std::move(packed), declared); break;
    case 3: d = NewRunsDecoder(NewLzwDecoder(std::move(packed), kArcCrunch), declared); break;
    case 4: d = NewLzwDecoder(std::move(packed), kArcSquash), bound = ~uint64_t{0}; break;
    case 5: d = NewLzwDecoder(std::move(packed), kZooLzw), bound = ~uint64_t{0}; break;
    case 6: d = NewRunsDecoder(NewSqueezeDecoder(std::move(packed)), declared); break;
    default: d = NewRunsDecoder(std::move(packed), declared); break;
  }
  mview::fuzz::DrainChecked(*d, bound, 1 << 20, 1 + (pick >> 2) * 101);
  return 0;
}

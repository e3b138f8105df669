// Any bytes as a ZIP: recognised or not, opened (end record, ZIP64 records,
// a self-extractor's shift, or the walk of local headers), listed twice and
// every entry read, never past its declared size.
#include <cstdint>

#include "archives/zip.h"
#include "tests/fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mview::fuzz::WalkContainer(mview::archives::kZipKind, data, size);
  return 0;
}

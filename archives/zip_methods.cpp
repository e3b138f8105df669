// The ZIP methods read by decoders of their own (store, deflate, bzip2 and
// lzma are read in zip.cpp): one line each.
#include "archives/archive.h"

namespace mview::archives {

namespace {

const ZipMethod kMethods[] = {
    {0xFFFF, "", nullptr},
};

}  // namespace

const ZipMethod* FindZipMethod(uint16_t number) {
  for (const ZipMethod& method : kMethods)
    if (method.make != nullptr && method.number == number) return &method;
  return nullptr;
}

}  // namespace mview::archives

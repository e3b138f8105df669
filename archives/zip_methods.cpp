// The ZIP methods read by decoders of their own (store, deflate, bzip2 and
// lzma are read in zip.cpp): one line each.
#include "archives/archive.h"
#include "archives/zip_legacy.h"

namespace mview::archives {

namespace {

// An entry without a size counts as 0, the length at which its decoder then stops.
uint64_t Declared(const Entry& entry) { return entry.size.value_or(0); }

std::unique_ptr<ByteSource> Shrink(std::unique_ptr<ByteSource> packed, const Entry& entry) {
  return NewShrinkDecoder(std::move(packed), Declared(entry));
}
std::unique_ptr<ByteSource> Reduce(std::unique_ptr<ByteSource> packed, const Entry& entry) {
  // Methods 2 to 5 become factors 1 to 4: method 5 gives factor 4.
  return NewReduceDecoder(std::move(packed), Declared(entry), static_cast<int>(entry.method) - 1);
}
std::unique_ptr<ByteSource> Implode(std::unique_ptr<ByteSource> packed, const Entry& entry) {
  // Bits 1 and 2 of these flags choose the dictionary and the number of trees, so they must reach
  // the decoder unchanged.
  return NewImplodeDecoder(std::move(packed), Declared(entry),
                           static_cast<uint16_t>(entry.method_flags));
}
std::unique_ptr<ByteSource> Deflate64(std::unique_ptr<ByteSource> packed, const Entry& entry) {
  return NewDeflate64Decoder(std::move(packed), Declared(entry));
}

// The four reduce rows share one function, which works out the factor from the entry's own method.
const ZipMethod kMethods[] = {
    {1, "shrink", Shrink},   {2, "reduce", Reduce},   {3, "reduce", Reduce},
    {4, "reduce", Reduce},   {5, "reduce", Reduce},   {6, "implode", Implode},
    {9, "deflate64", Deflate64},
};

}  // namespace

// The result points into the static table, so the caller never frees it; null means no row has
// that number.
const ZipMethod* FindZipMethod(uint16_t number) {
  // A row with a null `make` is passed over, so a found method can be called unchecked.
  for (const ZipMethod& method : kMethods)
    if (method.make != nullptr && method.number == number) return &method;
  return nullptr;
}

}  // namespace mview::archives

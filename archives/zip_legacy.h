// The ZIP methods that no library reads, written from PKWARE's APPNOTE:
// shrink (1), reduce (2-5), implode (6) and deflate64 (9). Each decoder is
// a source of the decoded bytes over the source of the stored bytes; it
// stops at the declared size `size`, and a stream that is cut or cannot be
// decoded ends in kDamaged after the bytes decoded before the fault. The
// caller checks the CRC.
#ifndef MVIEW_ARCHIVES_ZIP_LEGACY_H_
#define MVIEW_ARCHIVES_ZIP_LEGACY_H_

#include <cstdint>
#include <memory>

#include "files/byte_source.h"

namespace mview::archives {

std::unique_ptr<ByteSource> NewShrinkDecoder(std::unique_ptr<ByteSource> packed, uint64_t size);
/// `factor` is the method less one: 1 to 4.
std::unique_ptr<ByteSource> NewReduceDecoder(std::unique_ptr<ByteSource> packed, uint64_t size,
                                             int factor);
/// `flags` are the general purpose flags: bit 1 an 8K dictionary, bit 2
/// three trees (literals coded).
std::unique_ptr<ByteSource> NewImplodeDecoder(std::unique_ptr<ByteSource> packed, uint64_t size,
                                              uint16_t flags);
std::unique_ptr<ByteSource> NewDeflate64Decoder(std::unique_ptr<ByteSource> packed,
                                                uint64_t size);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_ZIP_LEGACY_H_

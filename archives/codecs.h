// Decoders over the compression libraries, each loaded with dlopen the
// first time an entry needs it: deflate (zlib), bzip2 (libbz2) and ZIP's
// LZMA (liblzma). Each is a source of decoded bytes over the source of the
// stored bytes; a stream that is cut or impossible gives kDamaged after the
// bytes decoded before the fault.
#ifndef MVIEW_ARCHIVES_CODECS_H_
#define MVIEW_ARCHIVES_CODECS_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "archives/archive.h"

namespace mview::archives {

/// Raw deflate (no zlib or gzip wrapper), as ZIP stores it.
std::unique_ptr<ByteSource> NewInflateSource(std::unique_ptr<ByteSource> packed, Refusal& refusal);
/// A bzip2 stream ("BZh...").
std::unique_ptr<ByteSource> NewBunzip2Source(std::unique_ptr<ByteSource> packed, Refusal& refusal);
/// ZIP's LZMA: a 4-byte header (version, size of the properties), the 5
/// bytes of properties, then the raw LZMA stream. `size`, the entry's
/// decoded size where known, bounds the dictionary it allocates; a
/// dictionary over 1536 MiB all the same is an impossible header.
std::unique_ptr<ByteSource> NewZipLzmaSource(std::unique_ptr<ByteSource> packed,
                                             std::optional<uint64_t> size, Refusal& refusal);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_CODECS_H_

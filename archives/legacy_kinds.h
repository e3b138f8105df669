// The containers read through the decoders of archives/ that no library
// has (ARJ, ARC/PAK, ZOO, FAT images) and LZH through liblhasa: one row of
// the registry each, and what their readers share.
#ifndef MVIEW_ARCHIVES_LEGACY_KINDS_H_
#define MVIEW_ARCHIVES_LEGACY_KINDS_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "archives/archive.h"

namespace mview::archives {

extern const ContainerKind kArjKind;
extern const ContainerKind kArcKind;
extern const ContainerKind kZooKind;
extern const ContainerKind kLzhKind;
extern const ContainerKind kFatKind;

/// CRC-16 as ARC, LZH and ZOO store it (polynomial 0xA001 reflected, from
/// 0), continued from `crc`.
uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t size);

/// Wraps a decoder as NewCheckedSource does, with a CRC-16: at most `size`
/// bytes, kDamaged when it ends short or its CRC-16 differs from `crc`.
std::unique_ptr<ByteSource> NewCrc16CheckedSource(std::unique_ptr<ByteSource> decoded,
                                                  uint64_t size, std::optional<uint16_t> crc);

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// The refusal for a read of `bytes` that failed: its errno, or damaged
/// (the archive ends before its header does).
Refusal ReadRefusal(const ArchiveBytes& bytes);
/// The same as Next's result.
SourceResult ReadFailure(const ArchiveBytes& bytes);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_LEGACY_KINDS_H_

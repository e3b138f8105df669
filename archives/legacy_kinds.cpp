/*
 * Computes a reflected CRC-16 eight bytes a step, and wraps a decoder so that its output is held
 * to a declared size and, where one is given, a CRC. Each piece read through the wrapper updates
 * the running CRC. The verdict comes on the read after the last byte, so a caller must read on to
 * the end to learn of a mismatch. Two helpers turn a failed archive read into a refusal or a
 * source result.
 */
#include "archives/legacy_kinds.h"

#include <algorithm>
#include <array>

namespace mview::archives {

namespace {

// Slicing by eight, as Crc32 does: table s gives a byte's effect eight
// minus s bytes before the end of a step of eight.
struct Crc16Table {
  std::array<std::array<uint16_t, 256>, 8> t{};
  Crc16Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      t[0][i] = static_cast<uint16_t>(c);
    }
    // t[s][i] is the CRC of byte i followed by s zero bytes: t[s - 1][i] with one more zero byte
    // fed in.
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s)
        t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  }
};

class Crc16Source final : public ByteSource {
 public:
  Crc16Source(std::unique_ptr<ByteSource> decoded, uint64_t size, std::optional<uint16_t> crc)
      : decoded_(std::move(decoded)), size_(size), crc_(crc) {}

  SourceResult Read(uint8_t* into, size_t size) override {
    if (ended_) return {SourceRead::kEnd};
    if (done_ == size_) {
      ended_ = true;
      if (crc_ && *crc_ != running_) return {SourceRead::kDamaged};
      return {SourceRead::kEnd};
    }
    // Capped so that done_ meets size_ exactly: with 100 declared and 90 done, at most 10 bytes
    // are asked for.
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, size_ - done_));
    SourceResult r = decoded_->Read(into, want);
    if (r.what == SourceRead::kData) {
      running_ = Crc16(running_, into, r.size);
      done_ += r.size;
      return r;
    }
    if (r.what == SourceRead::kNotYet) return r;
    // Set for failures too: a failure is returned once, and later reads give kEnd.
    ended_ = true;
    if (r.what == SourceRead::kEnd) return {SourceRead::kDamaged};  // short of its size
    return r;
  }

  std::optional<uint64_t> Size() const override { return size_; }

  // As CheckedSource's: a stored entry's end, unchecked (its SAUCE record).
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    // Subtracting, not adding, keeps a huge offset from wrapping round; the first test keeps the
    // subtraction from going below zero.
    if (offset > size_ || size > size_ - offset) return false;
    return decoded_->ReadAt(offset, into, size);
  }

 private:
  std::unique_ptr<ByteSource> decoded_;
  uint64_t size_;
  std::optional<uint16_t> crc_;
  uint64_t done_ = 0;
  uint16_t running_ = 0;
  bool ended_ = false;
};

}  // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t size) {
  static const Crc16Table table;
  const auto& t = table.t;
  while (size >= 8) {
    // The CRC's two bytes meet the first two of the eight; the rest enter
    // as they are.
    uint32_t a = (data[0] | data[1] << 8) ^ crc;
    // data[0] has seven bytes after it in the step, hence t[7]; data[7] has none, hence t[0].
    crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    data += 8;
    size -= 8;
  }
  while (size--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
  return crc;
}

std::unique_ptr<ByteSource> NewCrc16CheckedSource(std::unique_ptr<ByteSource> decoded,
                                                  uint64_t size, std::optional<uint16_t> crc) {
  return std::make_unique<Crc16Source>(std::move(decoded), size, crc);
}

Refusal ReadRefusal(const ArchiveBytes& bytes) {
  if (bytes.error() != 0) return {RefusalKind::kReadError, "", bytes.error()};
  return {RefusalKind::kDamaged, "", 0};
}

SourceResult ReadFailure(const ArchiveBytes& bytes) {
  if (bytes.error() != 0) return {SourceRead::kReadError, 0, bytes.error()};
  return {SourceRead::kDamaged};
}

}  // namespace mview::archives

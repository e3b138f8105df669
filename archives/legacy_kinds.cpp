#include "archives/legacy_kinds.h"

#include <algorithm>
#include <array>

namespace mview::archives {

namespace {

struct Crc16Table {
  std::array<uint16_t, 256> t{};
  Crc16Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      t[i] = static_cast<uint16_t>(c);
    }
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
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, size_ - done_));
    SourceResult r = decoded_->Read(into, want);
    if (r.what == SourceRead::kData) {
      running_ = Crc16(running_, into, r.size);
      done_ += r.size;
      return r;
    }
    if (r.what == SourceRead::kNotYet) return r;
    ended_ = true;
    if (r.what == SourceRead::kEnd) return {SourceRead::kDamaged};  // short of its size
    return r;
  }

  std::optional<uint64_t> Size() const override { return size_; }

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
  while (size--) crc = static_cast<uint16_t>((crc >> 8) ^ table.t[(crc ^ *data++) & 0xFF]);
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

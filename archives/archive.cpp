// The helpers every container uses: CRC-32, sources over a range of the
// archive and over a decoder, bytes in memory, libraries loaded on need.
#include "archives/archive.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mview::archives {

namespace {

// Slicing by eight: eight tables, eight bytes a step.
struct CrcTables {
  // t[s][i] is what byte i leaves in the register once s zero bytes have followed it.
  std::array<std::array<uint32_t, 256>, 8> t{};
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Reflected order: the lowest bit leaves first and decides the XOR. For i = 128, seven plain
      // shifts give 1 and the eighth step gives 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    // This needs a loop of its own: each step looks up t[0] at an arbitrary low byte, so that
    // whole table must be filled first.
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

const CrcTables& Tables() {
  // Built on the first call; the language makes this initialisation happen once even when several
  // threads arrive together.
  static const CrcTables tables;
  return tables;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  const auto& t = Tables().t;
  // The inversion here undoes the one on return, which is what lets a finished CRC be passed back
  // in to continue. With size 0 the two cancel and `crc` comes back unchanged.
  uint32_t c = ~crc;
  while (size >= 8) {
    uint32_t lo, hi;
    // Copied rather than cast, as `data` may have any alignment.
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + 4, 4);
    // The lookups below take the first byte of the data from the lowest bits, so a big-endian load
    // is swapped.
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= c;
    // The first byte has seven more after it in this step, hence t[7]; the eighth has none, hence
    // t[0]. Only the first four bytes mix with the old register, which is 32 bits wide.
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    data += 8;
    size -= 8;
  }
  while (size--) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
  return ~c;
}

namespace {

class RangeSource final : public ByteSource {
 public:
  RangeSource(ArchiveBytes& bytes, uint64_t offset, uint64_t length)
      : bytes_(bytes), offset_(offset), length_(length) {}

  SourceResult Read(uint8_t* into, size_t size) override {
    // A fault is reported once; reads after it give kEnd.
    if (failed_ || done_ == length_) return {SourceRead::kEnd};
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, length_ - done_));
    uint64_t total = bytes_.Size();
    uint64_t at = offset_ + done_;
    // Tested before the subtraction, which would wrap for an offset past the end of the archive. A
    // range cut by that end first gives the bytes that exist, and the read after them finds n = 0
    // and reports the damage.
    if (at > total)
      n = 0;
    else
      n = static_cast<size_t>(std::min<uint64_t>(n, total - at));
    if (n == 0) {
      failed_ = true;
      return {SourceRead::kDamaged};
    }
    if (!bytes_.ReadAt(at, into, n)) {
      failed_ = true;
      int error = bytes_.error();
      // A nonzero errno tells a failed read of the machine from missing bytes.
      if (error != 0) return {SourceRead::kReadError, 0, error};
      return {SourceRead::kDamaged};
    }
    done_ += n;
    return {SourceRead::kData, n};
  }

  std::optional<uint64_t> Size() const override { return length_; }

  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    // Compared by subtraction, since offset + size could overflow. The position and failure state
    // of Read() are left alone.
    if (offset > length_ || size > length_ - offset) return false;
    return bytes_.ReadAt(offset_ + offset, into, size);
  }

 private:
  ArchiveBytes& bytes_;
  uint64_t offset_, length_;
  uint64_t done_ = 0;
  bool failed_ = false;
};

class CheckedSource final : public ByteSource {
 public:
  CheckedSource(std::unique_ptr<ByteSource> decoded, std::optional<uint64_t> size,
                std::optional<uint32_t> crc)
      : decoded_(std::move(decoded)), size_(size), crc_(crc) {}

  SourceResult Read(uint8_t* into, size_t size) override {
    if (ended_) return {SourceRead::kEnd};
    // At the declared size the decoder is not asked again, so surplus output is ignored and a
    // declared size of 0 ends on the first read, with its CRC still checked.
    if (size_ && done_ == *size_) return Finish();
    size_t want = size;
    if (size_) want = static_cast<size_t>(std::min<uint64_t>(want, *size_ - done_));
    SourceResult r = decoded_->Read(into, want);
    switch (r.what) {
      case SourceRead::kData:
        // The CRC runs over the bytes as they are handed out, so a mismatch is known only after
        // the caller has them all.
        running_ = Crc32(running_, into, r.size);
        done_ += r.size;
        return r;
      case SourceRead::kEnd:
        if (size_ && done_ != *size_) return Fail(SourceRead::kDamaged);
        return Finish();
      // Nothing has changed here, so the caller can simply read again.
      case SourceRead::kNotYet:
        return r;
      default:
        ended_ = true;
        return r;
    }
  }

  std::optional<uint64_t> Size() const override { return size_; }

  // Only a stored entry's bytes can be read from their end (its SAUCE
  // record); what is read so is not checked, the text read through Read()
  // still is.
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    if (!size_ || offset > *size_ || size > *size_ - offset) return false;
    return decoded_->ReadAt(offset, into, size);
  }

 private:
  SourceResult Finish() {
    ended_ = true;
    // The mismatch takes the place of the first kEnd; `ended_` is already set, so the next read
    // gives kEnd.
    if (crc_ && *crc_ != running_) return {SourceRead::kDamaged};
    return {SourceRead::kEnd};
  }
  SourceResult Fail(SourceRead what) {
    ended_ = true;
    return {what};
  }

  std::unique_ptr<ByteSource> decoded_;
  std::optional<uint64_t> size_;
  std::optional<uint32_t> crc_;
  uint64_t done_ = 0;
  uint32_t running_ = 0;
  bool ended_ = false;
};

class MemoryBytes final : public ArchiveBytes {
 public:
  explicit MemoryBytes(std::string data) : data_(std::move(data)) {}
  uint64_t Size() const override { return data_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset > data_.size() || size > data_.size() - offset) return false;
    // An empty read may come with a null `into`, which memcpy does not allow even for 0 bytes.
    if (size != 0) std::memcpy(into, data_.data() + offset, size);
    return true;
  }

 private:
  std::string data_;
};

}  // namespace

std::unique_ptr<ByteSource> NewRangeSource(ArchiveBytes& bytes, uint64_t offset, uint64_t length) {
  return std::make_unique<RangeSource>(bytes, offset, length);
}

std::unique_ptr<ByteSource> NewCheckedSource(std::unique_ptr<ByteSource> decoded,
                                             std::optional<uint64_t> size,
                                             std::optional<uint32_t> crc) {
  return std::make_unique<CheckedSource>(std::move(decoded), size, crc);
}

std::unique_ptr<ArchiveBytes> NewMemoryBytes(std::string data) {
  return std::make_unique<MemoryBytes>(std::move(data));
}

// The lock is held through dlopen, so a second thread asking for the same library waits for the
// result instead of seeing the nullptr placeholder. `refusal` is written only on failure.
void* LoadLibrary(const char* soname, const char* debian_package, Refusal& refusal) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  // A failed load keeps its nullptr in the map, and that entry is what stops another try.
  auto [it, inserted] = loaded.try_emplace(soname, nullptr);
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols from resolving references in libraries loaded later.
  if (inserted) it->second = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (it->second == nullptr) {
    refusal.kind = RefusalKind::kLibrary;
    refusal.detail = debian_package;
  }
  return it->second;
}

}  // namespace mview::archives

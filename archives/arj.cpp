// ARJ, from its technical notes: a main header, then a local header and the
// stored bytes of each file, then a header of size 0.
//
// Each header: 60 EA, a 16-bit size (at most 2600; 0 ends the archive),
// that many bytes, their CRC-32, then extended headers (a 16-bit size, 0
// ending them, the bytes and their CRC-32). In the bytes: the size up to
// the name (byte 0), the host (3: 0 is DOS), the flags (4: 1 garbled),
// the method (5), the type (6: 0 and 1 files, 2 the main header, 3 a
// folder, 4 a volume label, 5 a chapter), the stored and original sizes
// (12, 16), the CRC-32 (20), the access mode (26: on DOS the attribute
// byte); at the first size the name ending in 0, then the comment.
#include <array>
#include <vector>

#include "archives/legacy_kinds.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

constexpr size_t kMaxHeader = 2600;
constexpr uint8_t kGarbled = 0x01;

enum ArjType : uint8_t { kBinary = 0, kText = 1, kMain = 2, kFolder = 3, kLabel = 4, kChapter = 5 };

// Hosts whose access mode is the DOS attribute byte: DOS, OS/2, Windows.
bool DosHost(uint8_t host) { return host == 0 || host == 5 || host == 10 || host == 11; }

struct Header {
  std::vector<uint8_t> bytes;
  uint64_t data = 0;  // where the stored bytes begin
};

enum class HeaderRead { kHeader, kEnd, kDamaged, kReadError };

// The header at `at`: its bytes, checked by their CRC, and where the data
// after its extended headers begins.
HeaderRead ReadHeader(ArchiveBytes& bytes, uint64_t at, Header& header) {
  uint8_t head[4];
  if (!bytes.ReadAt(at, head, 4))
    return bytes.error() != 0 ? HeaderRead::kReadError : HeaderRead::kDamaged;
  if (head[0] != 0x60 || head[1] != 0xEA) return HeaderRead::kDamaged;
  size_t size = Le16(head + 2);
  if (size == 0) return HeaderRead::kEnd;
  if (size > kMaxHeader || size < 30) return HeaderRead::kDamaged;
  header.bytes.resize(size + 4);
  if (!bytes.ReadAt(at + 4, header.bytes.data(), size + 4))
    return bytes.error() != 0 ? HeaderRead::kReadError : HeaderRead::kDamaged;
  if (Crc32(0, header.bytes.data(), size) != Le32(header.bytes.data() + size))
    return HeaderRead::kDamaged;
  header.bytes.resize(size);
  uint64_t next = at + 4 + size + 4;
  for (int extended = 0;; ++extended) {
    uint8_t ext[2];
    if (extended > 64 || !bytes.ReadAt(next, ext, 2))
      return bytes.error() != 0 ? HeaderRead::kReadError : HeaderRead::kDamaged;
    next += 2;
    if (Le16(ext) == 0) break;
    next += Le16(ext) + 4u;
  }
  header.data = next;
  return HeaderRead::kHeader;
}

class ArjContainer final : public Container {
 public:
  ArjContainer(ArchiveBytes& bytes, uint64_t first) : bytes_(bytes), first_(first), next_(first) {}

  SourceResult Next(Entry& entry) override {
    for (;;) {
      if (ended_) return {SourceRead::kEnd};
      Header h;
      switch (ReadHeader(bytes_, next_, h)) {
        case HeaderRead::kEnd:
          ended_ = true;
          return {SourceRead::kEnd};
        case HeaderRead::kDamaged:
          ended_ = true;
          return {SourceRead::kDamaged};
        case HeaderRead::kReadError:
          ended_ = true;
          return ReadFailure(bytes_);
        case HeaderRead::kHeader:
          break;
      }
      const uint8_t* b = h.bytes.data();
      size_t first_size = b[0];
      if (first_size < 30 || first_size > h.bytes.size()) {
        ended_ = true;
        return {SourceRead::kDamaged};
      }
      uint32_t packed = Le32(b + 12);
      next_ = h.data + packed;
      uint8_t type = b[6];
      if (type == kChapter || type == kMain) continue;
      entry = Entry{};
      size_t end = first_size;
      while (end < h.bytes.size() && b[end] != 0) ++end;
      entry.name.assign(reinterpret_cast<const char*>(b + first_size), end - first_size);
      entry.backslash_separates = b[3] == 0;
      if (DosHost(b[3])) entry.dos_attributes = b[26];
      if (type == kFolder) entry.flags |= entry_flag::kDirectory;
      if (type == kLabel) entry.flags |= entry_flag::kVolumeLabel;
      if (b[4] & kGarbled) entry.flags |= entry_flag::kEncrypted;
      entry.method = b[5];
      entry.method_flags = b[4];
      entry.packed_size = packed;
      entry.size = Le32(b + 16);
      entry.crc32 = Le32(b + 20);
      entry.locator = h.data;
      return {SourceRead::kData, 1};
    }
  }

  OpenedEntry Open(const Entry& entry) override {
    OpenedEntry opened;
    if (entry.flags & entry_flag::kEncrypted) {
      opened.refusal = {RefusalKind::kEncrypted, "", 0};
      return opened;
    }
    uint64_t size = entry.size.value_or(0);
    auto packed = NewRangeSource(bytes_, entry.locator, entry.packed_size.value_or(0));
    std::unique_ptr<ByteSource> decoded;
    switch (entry.method) {
      case 0: decoded = std::move(packed); break;
      case 1: case 2: case 3:
        decoded = NewLzhStaticDecoder(std::move(packed), size, kArjMethod1To3);
        break;
      case 4: decoded = NewArjFastDecoder(std::move(packed), size); break;
      default:
        opened.refusal = {RefusalKind::kMethod,
                          "an unknown method (method " + std::to_string(entry.method) + ")", 0};
        return opened;
    }
    opened.source = NewCheckedSource(std::move(decoded), size, entry.crc32);
    return opened;
  }

  bool Rewind() override {
    next_ = first_;
    ended_ = false;
    return true;
  }

  bool OpensAnyEntry() const override { return true; }

 private:
  ArchiveBytes& bytes_;
  uint64_t first_, next_;
  bool ended_ = false;
};

bool RecogniseArj(const Probe& probe) {
  const auto& h = probe.head;
  if (h.size() < 4 + 30 + 4 || h[0] != 0x60 || h[1] != 0xEA) return false;
  size_t size = Le16(h.data() + 2);
  if (size < 30 || size > kMaxHeader || 4 + size + 4 > h.size()) return false;
  return Crc32(0, h.data() + 4, size) == Le32(h.data() + 4 + size) && h[4 + 6] == kMain;
}

std::unique_ptr<Container> OpenArj(ArchiveBytes& bytes, Refusal& refusal) {
  Header main;
  if (ReadHeader(bytes, 0, main) != HeaderRead::kHeader) {
    refusal = ReadRefusal(bytes);
    return nullptr;
  }
  return std::make_unique<ArjContainer>(bytes, main.data);
}

}  // namespace

const ContainerKind kArjKind = {"ARJ", RecogniseArj, OpenArj};

}  // namespace mview::archives

// ZOO: a header of text, the tag FD C4 A7 DC (lowest byte first) at 20 and
// where the first entry is; entries of the directory chained by offset,
// each naming where its stored bytes lie. The chain ends at an entry whose
// next is 0.
//
// An entry: the tag, its type (1 or 2), the method (0 stored, 1 LZW, 2
// lh5), next (6), the data's offset (10), the CRC-16 (18), the size (20),
// the stored size (24), deleted (30), the 8.3 name (38, 13 bytes); type 2
// adds at 51 the length of a variable part, and at 56 that part: the long
// name's length and the folder's, the long name, the folder.
#include <cstring>

#include "archives/legacy_kinds.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

constexpr uint32_t kTag = 0xFDC4A7DC;
constexpr size_t kEntry = 51;
constexpr size_t kLongEntry = 56;

class ZooContainer final : public Container {
 public:
  ZooContainer(ArchiveBytes& bytes, uint64_t first) : bytes_(bytes), first_(first), next_(first) {}

  SourceResult Next(Entry& entry) override {
    while (!ended_) {
      // The chain must go forward: a loop back is a damaged directory.
      if (next_ < last_) return Stop(SourceRead::kDamaged);
      last_ = next_ + 1;
      uint8_t h[kLongEntry + 2 + 512] = {};
      if (!bytes_.ReadAt(next_, h, kEntry)) return Stop(SourceRead::kDamaged);
      if (Le32(h) != kTag) return Stop(SourceRead::kDamaged);
      uint32_t next = Le32(h + 6);
      if (next == 0) return Stop(SourceRead::kEnd);
      uint64_t at = next_;
      next_ = next;
      if (h[30] != 0) continue;  // deleted
      entry = Entry{};
      entry.name.assign(reinterpret_cast<const char*>(h + 38), strnlen(reinterpret_cast<const char*>(h + 38), 13));
      if (h[4] == 2 && bytes_.ReadAt(at + kEntry, h + kEntry, kLongEntry + 2 - kEntry) &&
          Le16(h + 51) >= 2) {
        size_t names = h[56] + size_t{h[57]};
        if (bytes_.ReadAt(at + kLongEntry + 2, h + kLongEntry + 2, names)) {
          std::string name(reinterpret_cast<const char*>(h + 58), h[56]);
          std::string folder(reinterpret_cast<const char*>(h + 58 + h[56]), h[57]);
          if (!folder.empty() && folder.back() == 0) folder.pop_back();
          if (!name.empty() && name.back() == 0) name.pop_back();
          if (name.empty()) name = entry.name;
          entry.name = folder.empty() ? name : folder + "/" + name;
        }
      }
      entry.method = h[5];
      entry.size = Le32(h + 20);
      entry.packed_size = Le32(h + 24);
      entry.method_flags = Le16(h + 18);  // the CRC-16
      entry.locator = Le32(h + 10);
      return {SourceRead::kData, 1};
    }
    return {SourceRead::kEnd};
  }

  OpenedEntry Open(const Entry& entry) override {
    OpenedEntry opened;
    uint64_t size = entry.size.value_or(0);
    auto packed = NewRangeSource(bytes_, entry.locator, entry.packed_size.value_or(0));
    std::unique_ptr<ByteSource> decoded;
    switch (entry.method) {
      case 0: decoded = std::move(packed); break;
      case 1: decoded = NewLzwDecoder(std::move(packed), kZooLzw); break;
      case 2: decoded = NewLzhStaticDecoder(std::move(packed), size, kLh5); break;
      default:
        opened.refusal = {RefusalKind::kMethod,
                          "an unknown method (method " + std::to_string(entry.method) + ")", 0};
        return opened;
    }
    opened.source = NewCrc16CheckedSource(std::move(decoded), size,
                                          static_cast<uint16_t>(entry.method_flags));
    return opened;
  }

  bool Rewind() override {
    next_ = first_;
    last_ = 0;
    ended_ = false;
    return true;
  }

  bool OpensAnyEntry() const override { return true; }

 private:
  SourceResult Stop(SourceRead what) {
    ended_ = true;
    if (what == SourceRead::kDamaged) return ReadFailure(bytes_);
    return {what};
  }

  ArchiveBytes& bytes_;
  uint64_t first_, next_;
  uint64_t last_ = 0;
  bool ended_ = false;
};

bool RecogniseZoo(const Probe& probe) {
  const auto& h = probe.head;
  if (h.size() < 34 || Le32(h.data() + 20) != kTag) return false;
  uint32_t start = Le32(h.data() + 24);
  return start >= 34 && start + kEntry <= probe.size;
}

std::unique_ptr<Container> OpenZoo(ArchiveBytes& bytes, Refusal& refusal) {
  uint8_t h[28];
  if (!bytes.ReadAt(0, h, sizeof h) || Le32(h + 20) != kTag) {
    refusal = ReadRefusal(bytes);
    return nullptr;
  }
  return std::make_unique<ZooContainer>(bytes, Le32(h + 24));
}

}  // namespace

const ContainerKind kZooKind = {"ZOO", RecogniseZoo, OpenZoo};

}  // namespace mview::archives

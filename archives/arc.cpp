// ARC and PAK: each file a header and its stored bytes, one after another,
// until a header of method 0.
//
// A header: byte 26, the method, the name (13 bytes, ending in 0), the
// stored size (32 bits), date and time, the CRC-16 of the file and, but for
// method 1, its size. Methods: 1 and 2 stored, 3 packed (runs), 4 squeezed
// (then runs), 8 crunched (a byte of 12, LZW of up to 12 bits, then runs),
// 9 squashed (LZW of up to 13 bits). 5 to 7 are the first crunches, 10 and
// 11 PAK's crushed and distilled: refused, no sample here shows them.
#include <cstring>

#include "archives/legacy_kinds.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

constexpr uint8_t kMark = 26;
constexpr size_t kHeader = 29;
constexpr size_t kOldHeader = 25;  // method 1: no size of its own

// A DOS file name: 1 to 12 bytes, none of them a control, ending in 0.
bool PlausibleName(const uint8_t* name) {
  size_t length = strnlen(reinterpret_cast<const char*>(name), 13);
  if (length == 0 || length > 12) return false;
  for (size_t i = 0; i < length; ++i)
    if (name[i] < 0x20 || name[i] == 0x7F) return false;
  return true;
}

class ArcContainer final : public Container {
 public:
  explicit ArcContainer(ArchiveBytes& bytes) : bytes_(bytes) {}

  SourceResult Next(Entry& entry) override {
    for (;;) {
      if (ended_) return {SourceRead::kEnd};
      uint8_t h[kHeader] = {};
      if (!bytes_.ReadAt(next_, h, 2)) return Stop(next_ == bytes_.Size() ? SourceRead::kEnd : SourceRead::kDamaged);
      if (h[0] != kMark) return Stop(SourceRead::kDamaged);
      uint8_t method = h[1];
      if (method == 0) return Stop(SourceRead::kEnd);
      size_t length = method == 1 ? kOldHeader : kHeader;
      if (!bytes_.ReadAt(next_, h, length)) return Stop(SourceRead::kDamaged);
      if (!PlausibleName(h + 2)) return Stop(SourceRead::kDamaged);
      uint32_t packed = Le32(h + 15);
      uint64_t data = next_ + length;
      if (data + packed > bytes_.Size()) return Stop(SourceRead::kDamaged);
      next_ = data + packed;
      // 20-29 hold comments and archive information, 30-39 a folder as an
      // archive of its own: no files here.
      if (method >= 20) continue;
      entry = Entry{};
      entry.name.assign(reinterpret_cast<const char*>(h + 2), strnlen(reinterpret_cast<const char*>(h + 2), 13));
      entry.backslash_separates = true;
      entry.method = method;
      entry.packed_size = packed;
      entry.size = method == 1 ? packed : Le32(h + 25);
      entry.method_flags = Le16(h + 23);  // the CRC-16
      entry.locator = data;
      return {SourceRead::kData, 1};
    }
  }

  OpenedEntry Open(const Entry& entry) override {
    OpenedEntry opened;
    uint64_t size = entry.size.value_or(0);
    uint64_t packed_size = entry.packed_size.value_or(0);
    auto packed = [&](uint64_t skip) {
      return NewRangeSource(bytes_, entry.locator + skip, packed_size - skip);
    };
    std::unique_ptr<ByteSource> decoded;
    switch (entry.method) {
      case 1: case 2: decoded = packed(0); break;
      case 3: decoded = NewRunsDecoder(packed(0), size); break;
      case 4: decoded = NewRunsDecoder(NewSqueezeDecoder(packed(0)), size); break;
      case 8: {
        uint8_t bits = 0;
        if (packed_size == 0 || !bytes_.ReadAt(entry.locator, &bits, 1) || bits != 12) {
          opened.refusal = ReadRefusal(bytes_);
          return opened;
        }
        decoded = NewRunsDecoder(NewLzwDecoder(packed(1), kArcCrunch), size);
        break;
      }
      case 9: decoded = NewLzwDecoder(packed(0), kArcSquash); break;
      default:
        opened.refusal = {RefusalKind::kMethod, MethodName(entry.method), 0};
        return opened;
    }
    opened.source = NewCrc16CheckedSource(std::move(decoded), size,
                                          static_cast<uint16_t>(entry.method_flags));
    return opened;
  }

  bool Rewind() override {
    next_ = 0;
    ended_ = false;
    return true;
  }

  bool OpensAnyEntry() const override { return true; }

 private:
  static std::string MethodName(uint32_t method) {
    std::string number = " (method " + std::to_string(method) + ")";
    if (method >= 5 && method <= 7) return "an early crunching" + number;
    if (method == 10) return "PAK's crushing" + number;
    if (method == 11) return "PAK's distilling" + number;
    return "an unknown method" + number;
  }

  SourceResult Stop(SourceRead what) {
    ended_ = true;
    if (what == SourceRead::kDamaged) return ReadFailure(bytes_);
    return {what};
  }

  ArchiveBytes& bytes_;
  uint64_t next_ = 0;
  bool ended_ = false;
};

bool RecogniseArc(const Probe& probe) {
  const auto& h = probe.head;
  if (h.size() < kHeader || h[0] != kMark || h[1] < 1 || h[1] > 11) return false;
  if (!PlausibleName(h.data() + 2)) return false;
  size_t length = h[1] == 1 ? kOldHeader : kHeader;
  uint64_t packed = Le32(h.data() + 15);
  return length + packed <= probe.size;
}

std::unique_ptr<Container> OpenArc(ArchiveBytes& bytes, Refusal&) {
  return std::make_unique<ArcContainer>(bytes);
}

}  // namespace

const ContainerKind kArcKind = {"ARC", RecogniseArc, OpenArc};

}  // namespace mview::archives

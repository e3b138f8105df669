// ZIP as PKWARE's APPNOTE describes it. The end record is looked for in the
// last 64 KiB + 22 bytes; a self-extracting program before the archive
// shifts every offset, found from where the central directory really lies.
// Without an end record (a cut archive) the local headers are walked from
// the start while their sizes are in them.
#include "archives/zip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archives/codecs.h"

namespace mview::archives {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEnd64Signature = 0x06064B50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064B50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

// The end record in `tail` (the file's last bytes): its place in the tail,
// when its comment runs exactly to the file's end.
std::optional<size_t> FindEnd(std::span<const uint8_t> tail) {
  if (tail.size() < kEndSize) return std::nullopt;
  for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    const uint8_t* p = tail.data() + at;
    if (Get32(p) != kEndSignature) continue;
    if (at + kEndSize + Get16(p + 20) != tail.size()) continue;
    return at;
  }
  return std::nullopt;
}

// A local header at the start whose name fits in the file.
bool LocalHeaderHolds(std::span<const uint8_t> head, uint64_t size) {
  if (head.size() < kLocalSize || Get32(head.data()) != kLocalSignature) return false;
  const uint16_t version = Get16(head.data() + 4);
  const uint64_t name_length = Get16(head.data() + 26), extra = Get16(head.data() + 28);
  return (version & 0xFF) <= 100 && name_length > 0 && kLocalSize + name_length + extra <= size;
}

bool RecogniseZip(const Probe& probe) {
  if (LocalHeaderHolds(probe.head, probe.size)) return true;
  std::optional<size_t> end = FindEnd(probe.tail);
  if (!end) return false;
  const uint8_t* p = probe.tail.data() + *end;
  const uint64_t end_offset = probe.size - probe.tail.size() + *end;
  const uint32_t cd_size = Get32(p + 12);
  // The central directory lies before the end record (a ZIP64 one's sizes
  // are all ones here and checked when it is read).
  return cd_size == 0xFFFFFFFF || cd_size <= end_offset;
}

struct Directory {
  uint64_t offset = 0;  // of the central directory, shifted
  uint64_t size = 0;
  uint64_t entries = 0;
  int64_t shift = 0;  // bytes before the archive (a self-extractor)
};

// Buffered reads of the central directory, front to back.
class Reader {
 public:
  Reader(ArchiveBytes& bytes, uint64_t from, uint64_t to) : bytes_(bytes), at_(from), to_(to) {}
  // Puts the next `n` bytes at `into`; false past `to` or on a failed read.
  const uint8_t* Take(size_t n) {
    if (n > to_ - std::min(to_, at_)) return nullptr;
    if (begin_ + n > buffer_.size()) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(begin_));
      begin_ = 0;
      const uint64_t have = buffer_.size();
      const uint64_t want = std::min<uint64_t>(std::max<size_t>(n, kChunk), to_ - at_);
      if (want > have) {
        buffer_.resize(static_cast<size_t>(want));
        if (!bytes_.ReadAt(at_ + have, buffer_.data() + have, static_cast<size_t>(want - have))) {
          error_ = bytes_.error();
          return nullptr;
        }
      }
    }
    const uint8_t* p = buffer_.data() + begin_;
    begin_ += n;
    at_ += n;
    return p;
  }
  int error() const { return error_; }
  uint64_t at() const { return at_; }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  ArchiveBytes& bytes_;
  uint64_t at_, to_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  int error_ = 0;
};

// Fills in the ZIP64 sizes and offset from the extra field 1.
void ReadZip64(const uint8_t* extra, size_t length, Entry& entry, uint64_t& local) {
  for (size_t at = 0; at + 4 <= length;) {
    const uint16_t id = Get16(extra + at), size = Get16(extra + at + 2);
    if (at + 4 + size > length) return;
    if (id == 1) {
      const uint8_t* p = extra + at + 4;
      const uint8_t* end = p + size;
      auto take = [&](uint64_t& value) {
        if (value == 0xFFFFFFFF && p + 8 <= end) {
          value = Get64(p);
          p += 8;
        }
      };
      take(*entry.size);
      take(*entry.packed_size);
      take(local);
      return;
    }
    at += 4 + size;
  }
}

// The host systems whose external attributes hold DOS's byte: DOS, OS/2,
// NTFS, VFAT.
bool HostKeepsDosAttributes(uint8_t host) {
  return host == 0 || host == 6 || host == 10 || host == 14;
}

class ZipContainer final : public Container {
 public:
  ZipContainer(ArchiveBytes& bytes, const Directory& directory, bool local_walk)
      : bytes_(bytes), directory_(directory), local_walk_(local_walk) {
    Rewind();
  }

  SourceResult Next(Entry& entry) override {
    return local_walk_ ? NextLocal(entry) : NextCentral(entry);
  }

  OpenedEntry Open(const Entry& entry) override;

  bool Rewind() override {
    if (local_walk_) {
      reader_.emplace(bytes_, 0, bytes_.Size());
    } else {
      reader_.emplace(bytes_, directory_.offset, directory_.offset + directory_.size);
    }
    given_ = 0;
    ended_ = false;
    return true;
  }

  bool OpensAnyEntry() const override { return true; }

 private:
  SourceResult NextCentral(Entry& entry);
  SourceResult NextLocal(Entry& entry);
  SourceResult Stop(SourceRead what, int error = 0) {
    ended_ = true;
    return {what, 0, error};
  }

  ArchiveBytes& bytes_;
  Directory directory_;
  bool local_walk_;
  std::optional<Reader> reader_;
  uint64_t given_ = 0;
  bool ended_ = false;
};

SourceResult ZipContainer::NextCentral(Entry& entry) {
  // The directory's bytes bound the walk, not its count of entries, which
  // some archivers let wrap past 65535.
  if (ended_ || reader_->at() >= directory_.offset + directory_.size) return Stop(SourceRead::kEnd);
  const uint8_t* p = reader_->Take(kCentralSize);
  if (p == nullptr || Get32(p) != kCentralSignature) {
    if (reader_->error() != 0) return Stop(SourceRead::kReadError, reader_->error());
    return Stop(SourceRead::kDamaged);
  }
  const uint8_t host = p[5];
  const uint16_t flags = Get16(p + 8), method = Get16(p + 10);
  const uint32_t crc = Get32(p + 16);
  const uint16_t name_length = Get16(p + 28), extra_length = Get16(p + 30),
                 comment_length = Get16(p + 32);
  const uint32_t external = Get32(p + 38);
  uint64_t local = Get32(p + 42);
  entry = Entry{};
  entry.size = Get32(p + 24);
  entry.packed_size = Get32(p + 20);
  entry.crc32 = crc;
  entry.method = method;
  entry.method_flags = flags;
  const uint8_t* name = reader_->Take(name_length);
  if (name == nullptr) return Stop(SourceRead::kDamaged);
  entry.name.assign(reinterpret_cast<const char*>(name), name_length);
  const uint8_t* extra = reader_->Take(extra_length);
  if (extra == nullptr) return Stop(SourceRead::kDamaged);
  ReadZip64(extra, extra_length, entry, local);
  if (reader_->Take(comment_length) == nullptr && comment_length != 0) {
    return Stop(SourceRead::kDamaged);
  }
  entry.coding = (flags & 0x800) ? NameCoding::kUtf8 : NameCoding::kCodePage;
  entry.backslash_separates = host == 0;
  if (HostKeepsDosAttributes(host)) entry.dos_attributes = static_cast<uint8_t>(external & 0xFF);
  const uint32_t mode = external >> 16;
  if (host == 3 && (mode & 0170000) == 0120000) entry.flags |= entry_flag::kLink;
  const char last = entry.name.empty() ? '\0' : entry.name.back();
  if (last == '/' || (last == '\\' && entry.backslash_separates) ||
      (entry.dos_attributes && (*entry.dos_attributes & 0x10)) ||
      (host == 3 && (mode & 0170000) == 0040000)) {
    entry.flags |= entry_flag::kDirectory;
  }
  if (flags & 1) entry.flags |= entry_flag::kEncrypted;
  // The shifted local header must lie in the file: one said to lie
  // anywhere else is an impossible header.
  int64_t shifted;
  if (local > static_cast<uint64_t>(INT64_MAX) ||
      __builtin_add_overflow(static_cast<int64_t>(local), directory_.shift, &shifted) ||
      shifted < 0 || static_cast<uint64_t>(shifted) >= bytes_.Size()) {
    return Stop(SourceRead::kDamaged);
  }
  entry.locator = static_cast<uint64_t>(shifted);
  ++given_;
  return {SourceRead::kData};
}

// Walks local headers from the start, for an archive with no end record;
// stops at the first that is not one or whose sizes follow its data.
SourceResult ZipContainer::NextLocal(Entry& entry) {
  if (ended_) return Stop(SourceRead::kEnd);
  const uint64_t at = reader_->at();
  const uint8_t* p = reader_->Take(kLocalSize);
  if (p == nullptr || Get32(p) != kLocalSignature) {
    // A central directory after the entries ends a whole archive's walk.
    if (p != nullptr && Get32(p) == kCentralSignature) return Stop(SourceRead::kEnd);
    return Stop(given_ == 0 || p != nullptr ? SourceRead::kDamaged : SourceRead::kEnd);
  }
  const uint16_t flags = Get16(p + 6), method = Get16(p + 8);
  entry = Entry{};
  entry.crc32 = Get32(p + 14);
  entry.packed_size = Get32(p + 18);
  entry.size = Get32(p + 22);
  entry.method = method;
  entry.method_flags = flags;
  const uint16_t name_length = Get16(p + 26), extra_length = Get16(p + 28);
  const uint8_t* name = reader_->Take(name_length);
  if (name == nullptr) return Stop(SourceRead::kDamaged);
  entry.name.assign(reinterpret_cast<const char*>(name), name_length);
  const uint8_t* extra = reader_->Take(extra_length);
  if (extra == nullptr) return Stop(SourceRead::kDamaged);
  uint64_t local = at;
  ReadZip64(extra, extra_length, entry, local);
  if (flags & 8) return Stop(SourceRead::kDamaged);  // sizes after the data: cannot walk on
  entry.coding = (flags & 0x800) ? NameCoding::kUtf8 : NameCoding::kCodePage;
  if (!entry.name.empty() && entry.name.back() == '/') entry.flags |= entry_flag::kDirectory;
  if (flags & 1) entry.flags |= entry_flag::kEncrypted;
  entry.locator = at;
  // Past the data, to the next header.
  const uint64_t here = reader_->at();
  if (*entry.packed_size > bytes_.Size() - std::min(bytes_.Size(), here)) {
    ended_ = true;
  } else {
    reader_.emplace(bytes_, here + *entry.packed_size, bytes_.Size());
  }
  ++given_;
  return {SourceRead::kData};
}

OpenedEntry ZipContainer::Open(const Entry& entry) {
  OpenedEntry opened;
  if (entry.flags & entry_flag::kEncrypted) {
    opened.refusal = {RefusalKind::kEncrypted, entry.method == 99 ? "AES" : "", 0};
    return opened;
  }
  uint8_t local[kLocalSize];
  if (!bytes_.ReadAt(entry.locator, local, kLocalSize) || Get32(local) != kLocalSignature) {
    opened.refusal = {bytes_.error() != 0 ? RefusalKind::kReadError : RefusalKind::kDamaged, "",
                      bytes_.error()};
    return opened;
  }
  const uint64_t data = entry.locator + kLocalSize + Get16(local + 26) + Get16(local + 28);
  auto packed = NewRangeSource(bytes_, data, entry.packed_size.value_or(0));
  std::unique_ptr<ByteSource> decoded;
  switch (entry.method) {
    case 0:
      decoded = std::move(packed);
      break;
    case 8:
      decoded = NewInflateSource(std::move(packed), opened.refusal);
      break;
    case 12:
      decoded = NewBunzip2Source(std::move(packed), opened.refusal);
      break;
    case 14:
      decoded = NewZipLzmaSource(std::move(packed), entry.size, opened.refusal);
      break;
    default:
      if (const ZipMethod* method = FindZipMethod(static_cast<uint16_t>(entry.method))) {
        decoded = method->make(std::move(packed), entry);
      } else {
        opened.refusal = {RefusalKind::kMethod,
                          std::string(ZipMethodName(entry.method)) + " (method " +
                              std::to_string(entry.method) + ")",
                          0};
      }
  }
  if (decoded) opened.source = NewCheckedSource(std::move(decoded), entry.size, entry.crc32);
  return opened;
}

std::unique_ptr<Container> OpenZip(ArchiveBytes& bytes, Refusal& refusal) {
  const uint64_t size = bytes.Size();
  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(size, kProbeTailSize));
  std::vector<uint8_t> tail(tail_size);
  if (!bytes.ReadAt(size - tail_size, tail.data(), tail_size)) {
    refusal = {RefusalKind::kReadError, "", bytes.error()};
    return nullptr;
  }
  std::optional<size_t> end = FindEnd(tail);
  if (!end) return std::make_unique<ZipContainer>(bytes, Directory{}, true);
  const uint8_t* p = tail.data() + *end;
  const uint64_t end_offset = size - tail_size + *end;
  Directory d;
  d.entries = Get16(p + 10);
  d.size = Get32(p + 12);
  d.offset = Get32(p + 16);
  uint64_t directory_end = end_offset;  // where the central directory ends
  if (d.entries == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF) {
    // ZIP64: the locator just before the end record names the ZIP64 end.
    uint8_t locator[20], end64[56];
    if (end_offset >= 20 && bytes.ReadAt(end_offset - 20, locator, 20) &&
        Get32(locator) == kEnd64LocatorSignature) {
      uint64_t at = Get64(locator + 8);
      const uint64_t found = end_offset >= 20 + 56 ? end_offset - 20 - 56 : 0;
      // A self-extractor shifts the stated place; the record lies just
      // before the locator when it has no extensible data.
      for (uint64_t place : {at, found}) {
        if (bytes.ReadAt(place, end64, 56) && Get32(end64) == kEnd64Signature) {
          d.entries = Get64(end64 + 32);
          d.size = Get64(end64 + 40);
          d.offset = Get64(end64 + 48);
          directory_end = place;
          break;
        }
      }
    }
  }
  if (d.size > directory_end) {
    refusal = {RefusalKind::kDamaged, "", 0};
    return nullptr;
  }
  // Where the central directory really starts, against where it is said
  // to: their difference is what stands before the archive.
  // A stated place past the file's end is impossible (the ZIP64 fields
  // hold any 64-bit value), and so is every shift it would give.
  const uint64_t real = directory_end - d.size;
  if (d.offset > size) {
    refusal = {RefusalKind::kDamaged, "", 0};
    return nullptr;
  }
  d.shift = static_cast<int64_t>(real) - static_cast<int64_t>(d.offset);
  d.offset = real;
  return std::make_unique<ZipContainer>(bytes, d, false);
}

}  // namespace

const char* ZipMethodName(uint32_t method) {
  switch (method) {
    case 1:
      return "shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return "reduce";
    case 6:
      return "implode";
    case 9:
      return "deflate64";
    case 10:
      return "PKWARE DCL implode";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 93:
      return "zstd";
    case 95:
      return "xz";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "ppmd";
    case 99:
      return "AES";
    default:
      return "unknown";
  }
}

const ContainerKind kZipKind = {"ZIP", RecogniseZip, OpenZip};

}  // namespace mview::archives

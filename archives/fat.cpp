// FAT12 and FAT16 disk images: a raw floppy image, or a disk image whose
// MBR holds a FAT partition. Folders are walked depth-first in the order
// their entries are stored, each folder given as an entry before what it
// holds, as a DOS directory search met them.
//
// Names: the 8.3 name as stored (code page bytes), or the long name its
// entries before it give (UTF-16, given as UTF-8), when their sequence and
// checksum hold. The attribute byte is kept as stored.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "archives/legacy_kinds.h"

namespace mview::archives {

namespace {

constexpr size_t kSector = 512;
constexpr uint8_t kLongName = 0x0F;
constexpr uint8_t kVolume = 0x08;
constexpr uint8_t kFolder = 0x10;
constexpr int kMaxDepth = 32;

// The boot sector's parameters, checked.
struct Geometry {
  uint64_t base = 0;  // where the volume begins in the image
  uint32_t sector = 0, cluster_bytes = 0;
  uint64_t fat = 0, root = 0, data = 0;  // offsets in the image
  uint32_t fat_bytes = 0, root_entries = 0, clusters = 0;
  bool fat12 = false;
};

bool ReadGeometry(const uint8_t* b, uint64_t base, uint64_t image_size, Geometry& g) {
  if (b[510] != 0x55 || b[511] != 0xAA) return false;
  uint32_t sector = Le16(b + 11), per_cluster = b[13], reserved = Le16(b + 14), fats = b[16];
  uint32_t root_entries = Le16(b + 17), fat_sectors = Le16(b + 22);
  uint32_t total = Le16(b + 19) != 0 ? Le16(b + 19) : Le32(b + 32);
  if (sector < 512 || sector > 4096 || (sector & (sector - 1)) != 0) return false;
  if (per_cluster == 0 || (per_cluster & (per_cluster - 1)) != 0) return false;
  if (fats < 1 || fats > 2 || reserved == 0 || root_entries == 0 || fat_sectors == 0) return false;
  uint64_t root_sectors = (uint64_t{root_entries} * 32 + sector - 1) / sector;
  uint64_t data_sector = reserved + uint64_t{fats} * fat_sectors + root_sectors;
  if (total <= data_sector) return false;
  uint64_t clusters = (total - data_sector) / per_cluster;
  if (clusters == 0 || clusters >= 65525) return false;  // FAT32 is not read here
  g.base = base;
  g.sector = sector;
  g.cluster_bytes = sector * per_cluster;
  g.fat = base + uint64_t{reserved} * sector;
  g.fat_bytes = fat_sectors * sector;
  g.root = g.fat + uint64_t{fats} * g.fat_bytes;
  g.root_entries = root_entries;
  g.data = base + data_sector * sector;
  g.clusters = static_cast<uint32_t>(clusters);
  g.fat12 = clusters < 4085;
  // The FAT must hold every cluster's entry, and the root lie in the image.
  uint64_t need = g.fat12 ? (clusters + 2) * 3 / 2 + 1 : (clusters + 2) * 2;
  return g.fat_bytes >= need && g.root + uint64_t{root_entries} * 32 <= image_size;
}

bool IsFatPartition(uint8_t type) { return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E; }

// The volume: the image itself, or the first FAT partition of its MBR.
bool FindVolume(ArchiveBytes& bytes, const uint8_t* first, Geometry& g) {
  uint64_t size = bytes.Size();
  if (ReadGeometry(first, 0, size, g)) return true;
  if (first[510] != 0x55 || first[511] != 0xAA) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = first + 446 + 16 * i;
    if ((p[0] & 0x7F) != 0 || !IsFatPartition(p[4])) continue;
    uint64_t base = uint64_t{Le32(p + 8)} * kSector;
    std::array<uint8_t, kSector> boot;
    if (base == 0 || !bytes.ReadAt(base, boot.data(), kSector)) continue;
    if (ReadGeometry(boot.data(), base, size, g)) return true;
  }
  return false;
}

constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    AppendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
  }
  return out;
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string ShortName(const uint8_t* e) {
  std::string base(reinterpret_cast<const char*>(e), 8), ext(reinterpret_cast<const char*>(e + 8), 3);
  if (static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

uint8_t ShortNameSum(const uint8_t* e) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// The long name being gathered from the entries before an 8.3 entry.
struct LongName {
  std::vector<uint16_t> units;
  int next = 0;  // the sequence number expected next; 0: none pending
  uint8_t sum = 0;
  bool whole = false;  // the entry of sequence 1 has been seen

  void Reset() { next = 0, whole = false, units.clear(); }
  void Take(const uint8_t* e) {
    int seq = e[0] & 0x1F;
    if (e[0] & 0x40) {
      units.assign(size_t(seq) * 13, 0xFFFF);
      next = seq;
      sum = e[13];
      whole = false;
    }
    if (seq == 0 || seq != next || e[13] != sum) return Reset();
    static const int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) units[size_t(seq - 1) * 13 + i] = Le16(e + kAt[i]);
    --next;
    whole = next == 0;
  }
  // The name, when it belongs to the 8.3 entry `e`.
  bool For(const uint8_t* e, std::vector<uint16_t>& name) const {
    if (!whole || ShortNameSum(e) != sum) return false;
    name = units;
    auto end = std::find(name.begin(), name.end(), 0);
    name.erase(end, name.end());
    while (!name.empty() && name.back() == 0xFFFF) name.pop_back();
    return !name.empty();
  }
};

class FatContainer final : public Container {
 public:
  FatContainer(ArchiveBytes& bytes, const Geometry& g, std::vector<uint8_t> fat)
      : bytes_(bytes), g_(g), fat_(std::move(fat)) {
    Rewind();
  }

  SourceResult Next(Entry& entry) override;
  OpenedEntry Open(const Entry& entry) override;
  bool Rewind() override {
    stack_.clear();
    stack_.push_back(Folder{});
    failed_ = false;
    return true;
  }
  bool OpensAnyEntry() const override { return true; }

  // The cluster after `cluster` in its chain: 0 for none (the chain's end),
  // 1 for an impossible link.
  uint32_t Link(uint32_t cluster) const {
    uint32_t v;
    if (g_.fat12) {
      size_t at = size_t{cluster} * 3 / 2;
      uint16_t pair = Le16(fat_.data() + at);
      v = (cluster & 1) ? pair >> 4 : pair & 0xFFF;
      if (v >= 0xFF8) return 0;
    } else {
      v = Le16(fat_.data() + size_t{cluster} * 2);
      if (v >= 0xFFF8) return 0;
    }
    return Valid(v) ? v : 1;
  }
  bool Valid(uint32_t cluster) const { return cluster >= 2 && cluster < g_.clusters + 2; }
  uint64_t ClusterAt(uint32_t cluster) const {
    return g_.data + uint64_t{cluster - 2} * g_.cluster_bytes;
  }
  ArchiveBytes& bytes() { return bytes_; }
  uint32_t cluster_bytes() const { return g_.cluster_bytes; }
  uint32_t clusters() const { return g_.clusters; }

 private:
  struct Folder {
    uint32_t first = 0;  // 0: the root folder
    uint32_t cluster = 0;
    uint32_t index = 0;  // entries read: in the root, or in this cluster
    uint32_t clusters_read = 0;
    std::string prefix;
    bool utf8 = false;
    LongName long_name;
  };

  // The next 32-byte record of `f`: false at the folder's end.
  bool Record(Folder& f, uint8_t* e, SourceResult& failure) {
    uint64_t at;
    if (f.first == 0) {
      if (f.index >= g_.root_entries) return false;
      at = g_.root + uint64_t{f.index} * 32;
    } else {
      if (f.index * 32 >= g_.cluster_bytes) {
        uint32_t next = Link(f.cluster);
        if (next == 0) return false;
        if (next == 1 || ++f.clusters_read > g_.clusters) return Fail(failure), false;
        f.cluster = next;
        f.index = 0;
      }
      at = ClusterAt(f.cluster) + uint64_t{f.index} * 32;
    }
    ++f.index;
    if (!bytes_.ReadAt(at, e, 32)) return Fail(failure), false;
    return e[0] != 0;
  }

  void Fail(SourceResult& failure) {
    failed_ = true;
    failure = ReadFailure(bytes_);
  }

  // Whether the folder starting at `cluster` is open already (a loop).
  bool IsOpenFolder(uint32_t cluster) const {
    for (const Folder& f : stack_)
      if (f.first == cluster) return true;
    return false;
  }

  ArchiveBytes& bytes_;
  Geometry g_;
  std::vector<uint8_t> fat_;
  std::vector<Folder> stack_;
  bool failed_ = false;
};

SourceResult FatContainer::Next(Entry& entry) {
  uint8_t e[32];
  while (!failed_ && !stack_.empty()) {
    Folder& f = stack_.back();
    SourceResult failure{SourceRead::kDamaged};
    if (!Record(f, e, failure)) {
      if (failed_) return failure;
      stack_.pop_back();
      continue;
    }
    if (e[0] == 0xE5) {
      f.long_name.Reset();
      continue;
    }
    if (e[11] == kLongName) {
      f.long_name.Take(e);
      continue;
    }
    std::vector<uint16_t> long_units;
    bool has_long = f.long_name.For(e, long_units);
    f.long_name.Reset();
    std::string short_name = ShortName(e);
    if (short_name == "." || short_name == ".." || short_name.empty()) continue;
    entry = Entry{};
    bool utf8 = f.utf8 || has_long;
    std::string prefix = f.prefix;
    if (utf8 && !f.utf8) prefix = Cp437ToUtf8(prefix);
    std::string name = has_long ? Utf16ToUtf8(long_units) : utf8 ? Cp437ToUtf8(short_name) : short_name;
    entry.name = prefix + name;
    entry.coding = utf8 ? NameCoding::kUtf8 : NameCoding::kCodePage;
    entry.dos_attributes = e[11];
    uint32_t first = Le16(e + 26);
    entry.locator = first;
    if (e[11] & kVolume) {
      entry.flags |= entry_flag::kVolumeLabel;
      entry.size = 0;
      return {SourceRead::kData, 1};
    }
    if (e[11] & kFolder) {
      entry.flags |= entry_flag::kDirectory;
      if (Valid(first) && !IsOpenFolder(first) && stack_.size() < kMaxDepth) {
        Folder sub;
        sub.first = sub.cluster = first;
        sub.prefix = entry.name + "/";
        sub.utf8 = utf8;
        stack_.push_back(std::move(sub));
      }
      return {SourceRead::kData, 1};
    }
    entry.size = Le32(e + 28);
    entry.packed_size = entry.size;
    return {SourceRead::kData, 1};
  }
  return {SourceRead::kEnd};
}

// A file's bytes, cluster by cluster along its chain.
class FatFileSource final : public ByteSource {
 public:
  FatFileSource(FatContainer& fat, uint32_t first, uint64_t size)
      : fat_(fat), first_(first), cluster_(first), size_(size) {}

  SourceResult Read(uint8_t* into, size_t size) override {
    if (ended_ || done_ == size_) {
      ended_ = true;
      return {SourceRead::kEnd};
    }
    uint32_t in_cluster = static_cast<uint32_t>(done_ % fat_.cluster_bytes());
    if (done_ > 0 && in_cluster == 0) {
      cluster_ = fat_.Link(cluster_);
      if (++clusters_ > size_ / fat_.cluster_bytes() + 1) cluster_ = 1;  // a loop
    }
    if (!fat_.Valid(cluster_)) return Fail(SourceResult{SourceRead::kDamaged});
    size_t n = static_cast<size_t>(std::min<uint64_t>(
        {size, size_ - done_, uint64_t{fat_.cluster_bytes() - in_cluster}}));
    if (!fat_.bytes().ReadAt(fat_.ClusterAt(cluster_) + in_cluster, into, n))
      return Fail(ReadFailure(fat_.bytes()));
    done_ += n;
    return {SourceRead::kData, n};
  }
  std::optional<uint64_t> Size() const override { return size_; }

  // A file's bytes lie as they are, so it can be read from its end too (a
  // SAUCE record): its chain followed from the start to the cluster of
  // `offset`. No chain is longer than the volume has clusters: a longer
  // one loops, and is not followed.
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    const uint64_t cluster_bytes = fat_.cluster_bytes();
    if (size > 0 && (offset + size - 1) / cluster_bytes >= fat_.clusters()) return false;
    uint32_t cluster = first_;
    uint64_t index = 0;  // of `cluster` in the chain
    while (size > 0) {
      for (; index < offset / cluster_bytes; ++index) {
        if (!fat_.Valid(cluster)) return false;
        cluster = fat_.Link(cluster);
      }
      if (!fat_.Valid(cluster)) return false;
      const uint64_t in_cluster = offset % cluster_bytes;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, cluster_bytes - in_cluster));
      if (!fat_.bytes().ReadAt(fat_.ClusterAt(cluster) + in_cluster, into, n)) return false;
      into += n;
      offset += n;
      size -= n;
    }
    return true;
  }

 private:
  SourceResult Fail(SourceResult r) {
    ended_ = true;
    return r;
  }

  FatContainer& fat_;
  uint32_t first_;
  uint32_t cluster_;
  uint64_t size_;
  uint64_t done_ = 0;
  uint64_t clusters_ = 0;
  bool ended_ = false;
};

OpenedEntry FatContainer::Open(const Entry& entry) {
  OpenedEntry opened;
  opened.source = std::make_unique<FatFileSource>(*this, static_cast<uint32_t>(entry.locator),
                                                  entry.size.value_or(0));
  return opened;
}

bool RecogniseFat(const Probe& probe) {
  if (probe.head.size() < kSector) return false;
  Geometry g;
  if (ReadGeometry(probe.head.data(), 0, probe.size, g)) return true;
  return probe.bytes != nullptr && FindVolume(*probe.bytes, probe.head.data(), g);
}

std::unique_ptr<Container> OpenFat(ArchiveBytes& bytes, Refusal& refusal) {
  std::array<uint8_t, kSector> first;
  Geometry g;
  if (!bytes.ReadAt(0, first.data(), kSector) || !FindVolume(bytes, first.data(), g)) {
    refusal = ReadRefusal(bytes);
    return nullptr;
  }
  std::vector<uint8_t> fat(g.fat_bytes + 2);
  if (!bytes.ReadAt(g.fat, fat.data(), g.fat_bytes)) {
    refusal = ReadRefusal(bytes);
    return nullptr;
  }
  return std::make_unique<FatContainer>(bytes, g, std::move(fat));
}

}  // namespace

const ContainerKind kFatKind = {"FAT", RecogniseFat, OpenFat};

}  // namespace mview::archives

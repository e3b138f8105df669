// libarchive's C interface, declared here as far as it is used (its
// development headers are not needed): the functions are found with dlsym.
#include "archives/libarchive.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace mview::archives {

namespace {

struct archive;
struct archive_entry;

using ReadCallback = ssize_t (*)(archive*, void*, const void**);
using SkipCallback = int64_t (*)(archive*, void*, int64_t);
using SeekCallback = int64_t (*)(archive*, void*, int64_t, int);

constexpr int kOk = 0, kEof = 1, kWarn = -20;
constexpr int kFormatRaw = 0x90000;
constexpr unsigned kTypeMask = 0170000, kTypeRegular = 0100000, kTypeDirectory = 0040000,
                   kTypeLink = 0120000;

struct Library {
  archive* (*read_new)();
  int (*support[10])(archive*);  // the formats and filters enabled
  int (*set_read)(archive*, ReadCallback);
  int (*set_skip)(archive*, SkipCallback);
  int (*set_seek)(archive*, SeekCallback);
  int (*set_data)(archive*, void*);
  int (*open1)(archive*);
  int (*next_header)(archive*, archive_entry**);
  ssize_t (*read_data)(archive*, void*, size_t);
  int (*free)(archive*);
  int (*format)(archive*);
  const char* (*pathname)(archive_entry*);
  int64_t (*size)(archive_entry*);
  int (*size_is_set)(archive_entry*);
  unsigned (*filetype)(archive_entry*);
  int (*is_encrypted)(archive_entry*);
};

const char* const kSupport[10] = {
    "archive_read_support_format_7zip",    "archive_read_support_format_cab",
    "archive_read_support_format_iso9660", "archive_read_support_format_rar",
    "archive_read_support_format_rar5",    "archive_read_support_format_tar",
    "archive_read_support_format_raw",     "archive_read_support_filter_gzip",
    "archive_read_support_filter_bzip2",   "archive_read_support_filter_xz"};

template <typename F>
bool Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

constexpr char kPackage[] = "libarchive13";

const Library* Load(Refusal& refusal) {
  static Library lib;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    Refusal own;
    void* so = LoadLibrary("libarchive.so.13", kPackage, own);
    if (so == nullptr) return;
    ok = Find(so, "archive_read_new", lib.read_new) &&
         Find(so, "archive_read_set_read_callback", lib.set_read) &&
         Find(so, "archive_read_set_skip_callback", lib.set_skip) &&
         Find(so, "archive_read_set_seek_callback", lib.set_seek) &&
         Find(so, "archive_read_set_callback_data", lib.set_data) &&
         Find(so, "archive_read_open1", lib.open1) &&
         Find(so, "archive_read_next_header", lib.next_header) &&
         Find(so, "archive_read_data", lib.read_data) && Find(so, "archive_read_free", lib.free) &&
         Find(so, "archive_format", lib.format) &&
         Find(so, "archive_entry_pathname", lib.pathname) &&
         Find(so, "archive_entry_size", lib.size) &&
         Find(so, "archive_entry_size_is_set", lib.size_is_set) &&
         Find(so, "archive_entry_filetype", lib.filetype) &&
         Find(so, "archive_entry_is_data_encrypted", lib.is_encrypted);
    for (size_t i = 0; ok && i < std::size(kSupport); ++i)
      ok = Find(so, kSupport[i], lib.support[i]);
  });
  if (!ok) {
    refusal = {RefusalKind::kLibrary, kPackage, 0};
    return nullptr;
  }
  return &lib;
}

class Stream;

// --- What is checked before libarchive sees an archive. Its 7z reader
// parses the header before it checks the header's CRC, allocating what
// the header's sizes ask for, bounded only by the start header's size of
// the header: so that size is held to the file's, and the CRC checked
// first.

constexpr char k7zSignature[] = "7z\xBC\xAF\x27\x1C";
constexpr size_t k7zStartSize = 32;
// A self-extracting program (it starts "MZ" or as ELF) may hold the
// archive anywhere in its first bytes: libarchive looks this far.
constexpr uint64_t k7zSfxReach = 0x60000;

uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

// The CRC-32 of `length` bytes at `at`, or nothing when they cannot be read.
std::optional<uint32_t> CrcOf(ArchiveBytes& bytes, uint64_t at, uint64_t length) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(length, 64 * 1024)));
  uint32_t crc = 0;
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, chunk.size()));
    if (!bytes.ReadAt(at, chunk.data(), n)) return std::nullopt;
    crc = Crc32(crc, chunk.data(), n);
    at += n;
    length -= n;
  }
  return crc;
}

enum class Start7z { kNone, kHolds, kDamaged };

// The 7z start header at `at` (its signature checked): none when its own
// CRC fails, damaged when the header it names lies outside the file or
// fails its CRC.
Start7z SevenZipStart(ArchiveBytes& bytes, uint64_t at) {
  uint8_t start[k7zStartSize];
  const uint64_t size = bytes.Size();
  if (size - at < k7zStartSize || !bytes.ReadAt(at, start, k7zStartSize)) return Start7z::kNone;
  if (Crc32(0, start + 12, 20) != Get32(start + 8)) return Start7z::kNone;
  const uint64_t offset = Get64(start + 12), length = Get64(start + 20);
  if (length == 0) return Start7z::kHolds;  // no entries
  const uint64_t room = size - at - k7zStartSize;
  if (offset > room || length > room - offset) return Start7z::kDamaged;
  return CrcOf(bytes, at + k7zStartSize + offset, length) == Get32(start + 28) ? Start7z::kHolds
                                                                               : Start7z::kDamaged;
}

// False for a 7z archive whose start header libarchive would go by and
// whose header is not whole in the file: at the start, its start header
// must hold (libarchive reads on past a failed CRC); in a self-extractor,
// every place whose start header holds is one libarchive may take.
bool SevenZipHeadersHold(ArchiveBytes& bytes) {
  const uint64_t size = bytes.Size();
  uint8_t head[6];
  if (size < sizeof head || !bytes.ReadAt(0, head, sizeof head)) return true;
  if (std::memcmp(head, k7zSignature, 6) == 0) return SevenZipStart(bytes, 0) == Start7z::kHolds;
  if (std::memcmp(head, "MZ", 2) != 0 && std::memcmp(head, "\x7F" "ELF", 4) != 0) return true;
  std::vector<uint8_t> reach(static_cast<size_t>(std::min(size, k7zSfxReach + 6)));
  if (!bytes.ReadAt(0, reach.data(), reach.size())) return true;
  for (size_t at = 0; at + 6 <= reach.size(); ++at) {
    if (std::memcmp(reach.data() + at, k7zSignature, 6) == 0 &&
        SevenZipStart(bytes, at) == Start7z::kDamaged)
      return false;
  }
  return true;
}

// Reads an entry's data from the archive's current place.
class DataSource final : public ByteSource {
 public:
  DataSource(const Library& lib, archive* a, std::optional<uint64_t> size)
      : lib_(lib), a_(a), size_(size) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    if (ended_) return {SourceRead::kEnd};
    ssize_t n = lib_.read_data(a_, into, size);
    if (n > 0) return {SourceRead::kData, static_cast<size_t>(n)};
    ended_ = true;
    return {n == 0 ? SourceRead::kEnd : SourceRead::kDamaged};
  }
  std::optional<uint64_t> Size() const override { return size_; }

 private:
  const Library& lib_;
  archive* a_;
  std::optional<uint64_t> size_;
  bool ended_ = false;
};

class Stream final : public Container {
 public:
  Stream(const Library& lib, ArchiveBytes& bytes) : lib_(lib), bytes_(bytes), buffer_(64 * 1024) {}
  ~Stream() override { Close(); }

  // Opens the archive and reads its first header, to know whether it is a
  // lone stream.
  bool Start() {
    Close();
    offset_ = 0;
    a_ = lib_.read_new();
    if (a_ == nullptr) return false;
    for (auto support : lib_.support) support(a_);
    lib_.set_read(a_, &Stream::ReadCallbackOf);
    lib_.set_skip(a_, &Stream::SkipCallbackOf);
    lib_.set_seek(a_, &Stream::SeekCallbackOf);
    lib_.set_data(a_, this);
    if (lib_.open1(a_) != kOk) return false;
    first_ = lib_.next_header(a_, &entry_);
    lone_ = (first_ == kOk || first_ == kWarn) && lib_.format(a_) == kFormatRaw;
    have_first_ = true;
    return true;
  }

  SourceResult Next(Entry& entry) override {
    if (a_ == nullptr) return {SourceRead::kEnd};
    int r;
    if (have_first_) {
      r = first_;
      have_first_ = false;
    } else {
      r = lib_.next_header(a_, &entry_);
    }
    if (r == kEof) return {SourceRead::kEnd};
    if (r != kOk && r != kWarn) return {SourceRead::kDamaged};
    entry = Entry{};
    const char* name = lib_.pathname(entry_);
    entry.name = name != nullptr ? name : "";
    entry.coding = NameCoding::kUtf8;
    if (lib_.size_is_set(entry_) && lib_.size(entry_) >= 0) {
      entry.size = static_cast<uint64_t>(lib_.size(entry_));
    }
    const unsigned type = lib_.filetype(entry_) & kTypeMask;
    if (type == kTypeDirectory)
      entry.flags |= entry_flag::kDirectory;
    else if (type == kTypeLink)
      entry.flags |= entry_flag::kLink;
    else if (type != kTypeRegular && type != 0)
      entry.flags |= entry_flag::kDevice;
    if (lib_.is_encrypted(entry_) > 0) entry.flags |= entry_flag::kEncrypted;
    entry.locator = given_++;
    return {SourceRead::kData};
  }

  OpenedEntry Open(const Entry& entry) override {
    OpenedEntry opened;
    if (entry.flags & entry_flag::kEncrypted) {
      opened.refusal = {RefusalKind::kEncrypted, "", 0};
      return opened;
    }
    // A lone stream declares no size: it ends where its data does.
    opened.source = NewCheckedSource(std::make_unique<DataSource>(lib_, a_, entry.size),
                                     lone_ ? std::nullopt : entry.size, std::nullopt);
    return opened;
  }

  bool Rewind() override {
    given_ = 0;
    return Start();
  }

  bool IsLoneStream() const override { return lone_; }

 private:
  void Close() {
    if (a_ != nullptr) lib_.free(a_);
    a_ = nullptr;
  }

  static ssize_t ReadCallbackOf(archive*, void* data, const void** buffer) {
    auto* self = static_cast<Stream*>(data);
    const uint64_t size = self->bytes_.Size();
    if (self->offset_ >= size) return 0;
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(self->buffer_.size(), size - self->offset_));
    if (!self->bytes_.ReadAt(self->offset_, self->buffer_.data(), n)) return -1;
    self->offset_ += n;
    *buffer = self->buffer_.data();
    return static_cast<ssize_t>(n);
  }
  static int64_t SkipCallbackOf(archive*, void* data, int64_t request) {
    auto* self = static_cast<Stream*>(data);
    const uint64_t size = self->bytes_.Size();
    const uint64_t skip = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(request, 0)),
                                             size - std::min(size, self->offset_));
    self->offset_ += skip;
    return static_cast<int64_t>(skip);
  }
  static int64_t SeekCallbackOf(archive*, void* data, int64_t offset, int whence) {
    auto* self = static_cast<Stream*>(data);
    const int64_t size = static_cast<int64_t>(self->bytes_.Size());
    const int64_t from = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(self->offset_)
                                              : size;
    int64_t to;
    if (__builtin_add_overflow(from, offset, &to) || to < 0) return -1;
    self->offset_ = static_cast<uint64_t>(to);
    return to;
  }

  const Library& lib_;
  ArchiveBytes& bytes_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0;
  archive* a_ = nullptr;
  archive_entry* entry_ = nullptr;
  int first_ = kEof;
  bool have_first_ = false;
  bool lone_ = false;
  uint64_t given_ = 0;
};

std::unique_ptr<Container> OpenThrough(ArchiveBytes& bytes, Refusal& refusal) {
  const Library* lib = Load(refusal);
  if (lib == nullptr) return nullptr;
  if (!SevenZipHeadersHold(bytes)) {
    refusal = {RefusalKind::kDamaged, "", 0};
    return nullptr;
  }
  auto stream = std::make_unique<Stream>(*lib, bytes);
  if (!stream->Start()) {
    refusal = {RefusalKind::kDamaged, "", 0};
    return nullptr;
  }
  return stream;
}

bool StartsWith(std::span<const uint8_t> head, size_t at, const char* magic, size_t size) {
  return head.size() >= at + size && std::memcmp(head.data() + at, magic, size) == 0;
}

bool Recognise7z(const Probe& p) { return StartsWith(p.head, 0, "7z\xBC\xAF\x27\x1C", 6); }

bool RecogniseCab(const Probe& p) {
  if (!StartsWith(p.head, 0, "MSCF\0\0\0\0", 8) || p.head.size() < 36) return false;
  const uint8_t* h = p.head.data();
  const uint32_t cab_size = h[8] | h[9] << 8 | h[10] << 16 | static_cast<uint32_t>(h[11]) << 24;
  return cab_size <= p.size && h[25] == 1;  // format version 1.3
}

bool RecogniseRar(const Probe& p) {
  return StartsWith(p.head, 0, "Rar!\x1A\x07\x00", 7) ||
         StartsWith(p.head, 0, "Rar!\x1A\x07\x01\x00", 8);
}

bool RecogniseIso(const Probe& p) {
  if (!StartsWith(p.head, 32769, "CD001", 5)) return false;
  const uint8_t type = p.head[32768];
  return type <= 3 || type == 255;
}

// A tar header: "ustar" at 257 and its checksum holding (the sum of its
// bytes with the checksum field as spaces).
bool RecogniseTar(const Probe& p) {
  if (!StartsWith(p.head, 257, "ustar", 5) || p.head.size() < 512) return false;
  const uint8_t* h = p.head.data();
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  unsigned stored = 0;
  size_t i = 148;
  while (i < 156 && h[i] == ' ') ++i;
  for (; i < 156 && h[i] >= '0' && h[i] <= '7'; ++i) stored = stored * 8 + (h[i] - '0');
  return stored == sum;
}

bool RecogniseGzip(const Probe& p) {
  return p.head.size() >= 10 && p.head[0] == 0x1F && p.head[1] == 0x8B && p.head[2] == 8 &&
         (p.head[3] & 0xE0) == 0;
}

bool RecogniseBzip2(const Probe& p) {
  return p.head.size() >= 10 && StartsWith(p.head, 0, "BZh", 3) && p.head[3] >= '1' &&
         p.head[3] <= '9' && StartsWith(p.head, 4, "1AY&SY", 6);
}

bool RecogniseXz(const Probe& p) {
  return StartsWith(p.head, 0,
                    "\xFD"
                    "7zXZ\0",
                    6);
}

}  // namespace

const ContainerKind k7zKind = {"7z", Recognise7z, OpenThrough};
const ContainerKind kCabKind = {"CAB", RecogniseCab, OpenThrough};
const ContainerKind kRarKind = {"RAR", RecogniseRar, OpenThrough};
const ContainerKind kIsoKind = {"ISO 9660", RecogniseIso, OpenThrough};
const ContainerKind kTarKind = {"tar", RecogniseTar, OpenThrough};
const ContainerKind kGzipKind = {"gzip", RecogniseGzip, OpenThrough};
const ContainerKind kBzip2Kind = {"bzip2", RecogniseBzip2, OpenThrough};
const ContainerKind kXzKind = {"xz", RecogniseXz, OpenThrough};

}  // namespace mview::archives

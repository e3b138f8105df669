// LZH/LHA through Debian's liblhasa, loaded with dlopen the first time an
// LZH archive is opened: every method it decodes (lh0, lh1, lh4-lh7, lz4,
// lz5, lzs, pm0-pm2) and header levels 0 to 3.
//
// The library reads the archive as a stream: an entry's source reads on
// from where the listing stands, and is good until the next call to Next.
// The static-Huffman methods lh4-lh7, which nearly every LZH archive
// uses, are decoded by the decoder ARJ and ZOO share (legacy_methods.h),
// about three times as fast as the library's, from the stored bytes that
// follow the header the library has just read, and the stored methods
// (lh0, lz4, pm0) are read where they lie, so that a stored entry can be
// read from its end; the library lists the archive and decodes the other
// methods.
// Names are taken from the raw header bytes, since the library lowercases
// names made on DOS: the name of the basic header (levels 0 and 1), or of
// the extended header 1, after the folder of extended header 2 (its parts
// parted by byte FF).
// Byte 19 of a level 0 or 1 header is the attribute byte of the system
// the archive was made on: DOS's only where that system keeps DOS's byte
// (DosAttributes).
#include <dlfcn.h>
#include <lha_reader.h>

#include <algorithm>
#include <cstring>

#include "archives/legacy_kinds.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

struct Lhasa {
  LHAInputStream* (*stream_new)(const LHAInputStreamType*, void*);
  void (*stream_free)(LHAInputStream*);
  LHAReader* (*reader_new)(LHAInputStream*);
  void (*reader_free)(LHAReader*);
  void (*set_dir_policy)(LHAReader*, LHAReaderDirPolicy);
  LHAFileHeader* (*next_file)(LHAReader*);
  size_t (*read)(LHAReader*, void*, size_t);
  LHADecoderType* (*decoder_for_name)(char*);
};

template <class F>
bool Bind(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

const Lhasa* LoadLhasa(Refusal& refusal) {
  static Lhasa lhasa;
  static bool ready = false;
  if (ready) return &lhasa;
  void* library = LoadLibrary("liblhasa.so.0", "liblhasa0", refusal);
  if (library == nullptr) return nullptr;
  if (!Bind(library, "lha_input_stream_new", lhasa.stream_new) ||
      !Bind(library, "lha_input_stream_free", lhasa.stream_free) ||
      !Bind(library, "lha_reader_new", lhasa.reader_new) ||
      !Bind(library, "lha_reader_free", lhasa.reader_free) ||
      !Bind(library, "lha_reader_set_dir_policy", lhasa.set_dir_policy) ||
      !Bind(library, "lha_reader_next_file", lhasa.next_file) ||
      !Bind(library, "lha_reader_read", lhasa.read) ||
      !Bind(library, "lha_decoder_for_name", lhasa.decoder_for_name)) {
    refusal = {RefusalKind::kLibrary, "liblhasa0", 0};
    return nullptr;
  }
  ready = true;
  return &lhasa;
}

constexpr int kDosAttributeAt = 19;
constexpr int kNameLengthAt = 21;
constexpr int kNameAt = 22;

class LzhContainer;

// The OS identifiers of the systems whose attribute byte is DOS's: MS-DOS,
// OS/2, Windows NT and Windows 95. A header without one (level 0 without
// an extended area, or the generic 0) is taken as made on DOS.
bool DosOs(uint8_t os) { return os == 'M' || os == '2' || os == 'W' || os == 'w'; }

// The attribute byte of `h` as DOS's, where it can be one. A level 2 or 3
// header has none. Without an OS identifier the byte is DOS's unless it
// cannot be: a bit DOS never sets on a file (64, 128), or a name in small
// letters, which no DOS directory holds (such archives were made on the
// Amiga, whose protection bits stand there, bit 1 "not executable").
std::optional<uint8_t> DosAttributes(const LHAFileHeader& h, const std::string& name) {
  if (h.header_level > 1 || h.raw_data_len <= kDosAttributeAt) return std::nullopt;
  const uint8_t byte = h.raw_data[kDosAttributeAt];
  if (h.os_type != LHA_OS_TYPE_UNKNOWN) {
    if (DosOs(h.os_type)) return byte;
    return std::nullopt;
  }
  if (byte & 0xC0) return std::nullopt;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return std::nullopt;
  return byte;
}

// The stored name of a header of `level`, from its raw bytes: false when
// the bytes do not hold one.
bool RawName(const uint8_t* raw, size_t length, int level, std::string& name) {
  std::string base, folder;
  size_t ext = 0, ext_size_bytes = 2;
  if (level <= 1) {
    if (length < kNameAt || kNameAt + size_t{raw[kNameLengthAt]} > length) return false;
    base.assign(reinterpret_cast<const char*>(raw + kNameAt), raw[kNameLengthAt]);
    // Level 1: the name, a CRC-16 and the host, then the extended headers.
    ext = kNameAt + base.size() + 3;
    if (level == 0) ext = 0;
  } else if (level == 2) {
    ext = 24;
  } else if (level == 3) {
    ext = 28;
    ext_size_bytes = 4;
  }
  for (int count = 0; ext != 0 && count < 256; ++count) {
    if (ext + ext_size_bytes > length) return false;
    size_t size = ext_size_bytes == 2 ? Le16(raw + ext) : Le32(raw + ext);
    if (size == 0) break;
    size_t at = ext + ext_size_bytes;  // the type, then the data, then the next size
    if (size < 1 + ext_size_bytes || at + size - ext_size_bytes > length) return false;
    size_t data_size = size - 1 - ext_size_bytes;
    const char* data = reinterpret_cast<const char*>(raw + at + 1);
    if (raw[at] == 1) base.assign(data, data_size);
    if (raw[at] == 2) folder.assign(data, data_size);
    ext = at + 1 + data_size;
  }
  for (char& c : folder)
    if (static_cast<uint8_t>(c) == 0xFF) c = '/';
  if (!folder.empty() && folder.back() != '/' && !base.empty()) folder += '/';
  name = folder + base;
  return true;
}

// The archive's bytes as the library reads them.
struct Stream {
  ArchiveBytes* bytes = nullptr;
  uint64_t at = 0;
  uint64_t first_read = 0;  // where the first read after a skip began
  bool fresh = true;
  bool cut = false;  // a read found the archive ending short of it
  int error = 0;

  static int Read(void* handle, void* buf, size_t len) {
    auto* s = static_cast<Stream*>(handle);
    if (s->fresh) s->first_read = s->at;
    s->fresh = false;
    uint64_t size = s->bytes->Size();
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, size > s->at ? size - s->at : 0));
    if (n > 0 && !s->bytes->ReadAt(s->at, static_cast<uint8_t*>(buf), n)) {
      s->error = s->bytes->error();
      return -1;
    }
    s->at += n;
    if (n < len) s->cut = true;
    return static_cast<int>(n);
  }
  static int Skip(void* handle, size_t len) {
    auto* s = static_cast<Stream*>(handle);
    if (s->bytes->Size() - std::min(s->at, s->bytes->Size()) < len) return 0;
    s->at += len;
    s->fresh = true;
    return 1;
  }
  static void Close(void*) {}
};

const LHAInputStreamType kStreamType = {Stream::Read, Stream::Skip, Stream::Close};

class LzhEntrySource final : public ByteSource {
 public:
  LzhEntrySource(LzhContainer& container, uint64_t generation)
      : container_(container), generation_(generation) {}
  SourceResult Read(uint8_t* into, size_t size) override;

 private:
  LzhContainer& container_;
  uint64_t generation_;
};

class LzhContainer final : public Container {
 public:
  LzhContainer(ArchiveBytes& bytes, const Lhasa& lhasa) : lhasa_(lhasa) {
    stream_.bytes = &bytes;
  }
  ~LzhContainer() override { Close(); }

  bool Start() {
    Close();
    stream_.at = 0;
    stream_.fresh = true;
    stream_.error = 0;
    input_ = lhasa_.stream_new(&kStreamType, &stream_);
    if (input_ == nullptr) return false;
    reader_ = lhasa_.reader_new(input_);
    if (reader_ == nullptr) return false;
    lhasa_.set_dir_policy(reader_, LHA_READER_DIR_PLAIN);
    ended_ = false;
    reader_dead_ = false;
    return true;
  }

  SourceResult Next(Entry& entry) override {
    ++generation_;
    if (ended_ || reader_ == nullptr) return {SourceRead::kEnd};
    if (reader_dead_) {
      ended_ = true;
      return {SourceRead::kDamaged};
    }
    stream_.fresh = true;
    LHAFileHeader* h = lhasa_.next_file(reader_);
    if (h == nullptr) return End();
    entry = Entry{};
    if (!RawName(h->raw_data, h->raw_data_len, h->header_level, entry.name)) {
      if (h->path != nullptr) entry.name = h->path;
      if (h->filename != nullptr) entry.name += h->filename;
    }
    // A header without a host (level 0, mostly) is taken as made on DOS.
    entry.backslash_separates =
        h->os_type == LHA_OS_TYPE_MSDOS || h->os_type == LHA_OS_TYPE_UNKNOWN;
    entry.dos_attributes = DosAttributes(*h, entry.name);
    if (std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0) {
      entry.flags |= entry_flag::kDirectory;
      if (h->symlink_target != nullptr) entry.flags = entry_flag::kLink;
      if (!entry.name.empty() && entry.name.back() == '/' && !(entry.flags & entry_flag::kLink))
        entry.name.pop_back();
    }
    entry.size = h->length;
    entry.packed_size = h->compressed_length;
    // The library has read the header and nothing after it.
    data_at_ = stream_.at;
    entry.method_flags = h->crc;
    std::memcpy(method_, h->compress_method, sizeof method_);
    entry.locator = generation_;
    return {SourceRead::kData, 1};
  }

  OpenedEntry Open(const Entry& entry) override {
    OpenedEntry opened;
    if (entry.locator != generation_ || reader_ == nullptr) {
      opened.refusal = {RefusalKind::kDamaged, "", 0};
      return opened;
    }
    if (lhasa_.decoder_for_name(method_) == nullptr) {
      opened.refusal = {RefusalKind::kMethod,
                        "the LZH method " + std::string(method_, strnlen(method_, 5)), 0};
      return opened;
    }
    std::unique_ptr<ByteSource> decoded;
    if (Stored()) {
      // Its bytes as they lie, so that it can be read from its end too.
      decoded = NewRangeSource(*stream_.bytes, data_at_, entry.packed_size.value_or(0));
    } else if (const LzhStatic* format = StaticFormat()) {
      decoded = NewLzhStaticDecoder(
          NewRangeSource(*stream_.bytes, data_at_, entry.packed_size.value_or(0)),
          entry.size.value_or(0), *format);
    } else {
      decoded = std::make_unique<LzhEntrySource>(*this, generation_);
    }
    opened.source = NewCrc16CheckedSource(std::move(decoded), entry.size.value_or(0),
                                          static_cast<uint16_t>(entry.method_flags));
    return opened;
  }

  bool Rewind() override { return Start(); }

  SourceResult ReadEntry(uint64_t generation, uint8_t* into, size_t size) {
    if (generation != generation_ || reader_ == nullptr || reader_dead_) return {SourceRead::kEnd};
    // The library asks for no more than the entry's stored bytes: a read
    // cut short means a cut archive, and what the library decoded from the
    // missing bytes is not handed out.
    stream_.cut = false;
    size_t n = lhasa_.read(reader_, into, size);
    if (stream_.cut) {
      reader_dead_ = true;
      return {SourceRead::kDamaged};
    }
    if (n > 0) return {SourceRead::kData, n};
    if (stream_.error != 0) return {SourceRead::kReadError, 0, stream_.error};
    return {SourceRead::kEnd};
  }

 private:
  // lh0, lz4 and pm0 store an entry's bytes as they are.
  bool Stored() const {
    return std::strcmp(method_, "-lh0-") == 0 || std::strcmp(method_, "-lz4-") == 0 ||
           std::strcmp(method_, "-pm0-") == 0;
  }

  const LzhStatic* StaticFormat() const {
    if (std::strncmp(method_, "-lh", 3) != 0 || method_[4] != '-') return nullptr;
    switch (method_[3]) {
      case '4': return &kLh4;
      case '5': return &kLh5;
      case '6': return &kLh6;
      case '7': return &kLh7;
    }
    return nullptr;
  }

  // The library gives no header: the end when the archive's bytes end or
  // the next header's first byte is 0 (its end mark), else damaged.
  SourceResult End() {
    ended_ = true;
    if (stream_.error != 0) return {SourceRead::kReadError, 0, stream_.error};
    uint64_t at = stream_.fresh ? stream_.at : stream_.first_read;
    uint8_t b = 0;
    if (at >= stream_.bytes->Size() || (stream_.bytes->ReadAt(at, &b, 1) && b == 0))
      return {SourceRead::kEnd};
    return {SourceRead::kDamaged};
  }

  void Close() {
    if (reader_ != nullptr) lhasa_.reader_free(reader_);
    if (input_ != nullptr) lhasa_.stream_free(input_);
    reader_ = nullptr;
    input_ = nullptr;
  }

  const Lhasa& lhasa_;
  Stream stream_;
  LHAInputStream* input_ = nullptr;
  LHAReader* reader_ = nullptr;
  uint64_t generation_ = 0;
  bool ended_ = false;
  bool reader_dead_ = false;
  char method_[6] = {};
  uint64_t data_at_ = 0;
};

SourceResult LzhEntrySource::Read(uint8_t* into, size_t size) {
  return container_.ReadEntry(generation_, into, size);
}

bool LevelHeaderHolds(std::span<const uint8_t> h, uint64_t file_size) {
  if (h.size() < 24) return false;
  if (h[2] != '-' || h[6] != '-') return false;
  bool family = (h[3] == 'l' && (h[4] == 'h' || h[4] == 'z')) || (h[3] == 'p' && h[4] == 'm');
  if (!family) return false;
  switch (h[20]) {
    case 0:
    case 1: {
      size_t size = h[0];
      if (size < 20 || 2 + size > h.size()) return false;
      uint8_t sum = 0;
      for (size_t i = 2; i < 2 + size; ++i) sum = static_cast<uint8_t>(sum + h[i]);
      return sum == h[1];
    }
    case 2: {
      size_t size = Le16(h.data());
      return size >= 26 && size <= file_size;
    }
    case 3:
      return Le16(h.data()) == 4 && h.size() >= 28 && Le32(h.data() + 24) >= 32 &&
             Le32(h.data() + 24) <= file_size;
  }
  return false;
}

bool RecogniseLzh(const Probe& probe) { return LevelHeaderHolds(probe.head, probe.size); }

std::unique_ptr<Container> OpenLzh(ArchiveBytes& bytes, Refusal& refusal) {
  const Lhasa* lhasa = LoadLhasa(refusal);
  if (lhasa == nullptr) return nullptr;
  auto container = std::make_unique<LzhContainer>(bytes, *lhasa);
  if (!container->Start()) {
    refusal = {RefusalKind::kDamaged, "", 0};
    return nullptr;
  }
  return container;
}

}  // namespace

const ContainerKind kLzhKind = {"LZH", RecogniseLzh, OpenLzh};

}  // namespace mview::archives

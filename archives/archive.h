// Containers: archives and disk images read as directories of entries.
//
// A container kind (ZIP, LZH, ARJ, ARC, ZOO, FAT, the libarchive formats)
// is a row of a table: a test of the first bytes and the last bytes of a
// file, and an opening that gives a Container over the file's bytes. A
// Container lists its entries lazily, one at a time, in the order they are
// stored, each with its raw name bytes; an entry is opened as a ByteSource
// (files/byte_source.h), read from its start to its end like any file.
// Damaged and encrypted data are reported through SourceRead, after the
// good bytes decoded before the fault.
//
// This room knows nothing of screens or messages: what it cannot do is
// given back as a Refusal, and the viewer words the line.
#ifndef MVIEW_ARCHIVES_ARCHIVE_H_
#define MVIEW_ARCHIVES_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "files/byte_source.h"

namespace mview::archives {

// ---------------------------------------------------------------------------
// The bytes a container is read from.

/// The bytes of a whole archive: a regular file, or a block in memory (an
/// archive inside an archive, read whole). Random access; owned by the
/// caller, and outlives every container and source made over it.
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  ArchiveBytes(const ArchiveBytes&) = delete;
  ArchiveBytes& operator=(const ArchiveBytes&) = delete;
  virtual ~ArchiveBytes() = default;

  virtual uint64_t Size() const = 0;
  /// Reads exactly `size` bytes at `offset` into `into`: false when they
  /// are not all there (past the end) or the machine's read failed
  /// (then `error()` is its errno; 0 after a read past the end).
  virtual bool ReadAt(uint64_t offset, uint8_t* into, size_t size) = 0;
  virtual int error() const { return 0; }
};

/// What recognition sees of a file, read once for every kind.
struct Probe {
  /// The file's first min(size, kProbeHeadSize) bytes.
  std::span<const uint8_t> head;
  /// The file's last min(size, kProbeTailSize) bytes (a ZIP's end record
  /// and its comment; the tail of a self-extracting program).
  std::span<const uint8_t> tail;
  uint64_t size = 0;
  /// For a kind that must look further (a FAT partition behind an MBR).
  ArchiveBytes* bytes = nullptr;
};

inline constexpr size_t kProbeHeadSize = 64 * 1024;
inline constexpr size_t kProbeTailSize = 65535 + 22;

// ---------------------------------------------------------------------------
// Entries.

namespace entry_flag {
inline constexpr uint32_t kDirectory = 1;     ///< a folder: listed for its path, never opened
inline constexpr uint32_t kLink = 2;          ///< a symbolic or hard link (attribute 4)
inline constexpr uint32_t kDevice = 4;        ///< a device, FIFO or socket (attribute 4)
inline constexpr uint32_t kEncrypted = 8;     ///< opening gives a Refusal of kEncrypted
inline constexpr uint32_t kVolumeLabel = 16;  ///< a FAT volume label (attribute 8)
}  // namespace entry_flag

/// How an entry's name bytes are to be read.
enum class NameCoding : uint8_t {
  kCodePage,  ///< bytes of the PC code page in force (CP437 by default)
  kUtf8,      ///< UTF-8 (ZIP's language flag, libarchive's Unicode names)
};

/// One entry as its container stores it. Nothing here is a path on this
/// machine: `name` is data, resolved only inside the container.
struct Entry {
  /// The stored name bytes, folders included, as stored: no case change,
  /// no '\' turned into '/', '..' and drive letters kept.
  std::string name;
  NameCoding coding = NameCoding::kCodePage;
  /// '\' separates folders too (a ZIP, LZH or ARJ made on DOS).
  bool backslash_separates = false;
  /// The DOS attribute byte, where the archive stores one (ZIP made on
  /// DOS, LZH levels 0-1, ARJ, FAT); else the reader of the container
  /// gives 32, or 16 for a folder and 4 for a link or device.
  std::optional<uint8_t> dos_attributes;
  uint32_t flags = 0;                   ///< entry_flag bits
  std::optional<uint64_t> size;         ///< decoded size, as declared
  std::optional<uint64_t> packed_size;  ///< stored size, as declared
  std::optional<uint32_t> crc32;        ///< CRC-32 of the decoded bytes, as stored
  /// The container's own method number and flag bits (a ZIP's method and
  /// general purpose flags, an LZH's method letters packed in, ...), for
  /// its own Open and for the refusal's wording.
  uint32_t method = 0;
  uint32_t method_flags = 0;
  /// Where the container finds this entry again (an offset, an index).
  uint64_t locator = 0;
};

/// Why a container or an entry could not be read at all.
enum class RefusalKind : uint8_t {
  kNone,
  kEncrypted,  ///< the entry is encrypted
  kDamaged,    ///< an impossible header, a listing that cannot go on
  kMethod,     ///< a method not read here; `detail` names it ("ppmd", "AES")
  kLibrary,    ///< a library could not be loaded; `detail` is its Debian package
  kTooLarge,   ///< an inner archive over kMaxInnerArchiveSize
  kReadError,  ///< the machine's read failed; `error` is its errno
};

struct Refusal {
  RefusalKind kind = RefusalKind::kNone;
  std::string detail;
  int error = 0;
  explicit operator bool() const { return kind != RefusalKind::kNone; }
};

/// An entry opened: a source to read, or the refusal that stands for it.
struct OpenedEntry {
  std::unique_ptr<ByteSource> source;
  Refusal refusal;
};

/// An archive inside an archive is read into memory up to this size.
inline constexpr uint64_t kMaxInnerArchiveSize = 64ull << 20;
/// How deep containers are opened inside containers.
inline constexpr int kMaxContainerDepth = 3;

// ---------------------------------------------------------------------------
// A container.

/// One open container. Entries come in stored order; a container of
/// millions of entries is never listed whole.
class Container {
 public:
  Container() = default;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  virtual ~Container() = default;

  /// The next entry, into `entry`: kData when one was given, kEnd after the
  /// last; kDamaged when the listing cannot go on (the entries given before
  /// stay good), kReadError (with `error`) when the machine's read failed.
  /// A folder may be given as an entry of its own (kDirectory) or only
  /// through the names of the entries in it.
  virtual SourceResult Next(Entry& entry) = 0;

  /// Opens `entry`, the one Next gave last, as a source of its decoded
  /// bytes. The source stays readable until the next call to Next or
  /// Rewind or the container's end (a streaming container reads on from
  /// where the entry lies). The source stops at the declared size, reports
  /// kDamaged on a bad CRC or a cut stream once its good bytes are out, and
  /// kEncrypted for encrypted data; Size() is the declared size when known.
  virtual OpenedEntry Open(const Entry& entry) = 0;

  /// Starts the listing again from the first entry: true when it can.
  virtual bool Rewind() = 0;

  /// True when Open takes any entry Next gave, in any order, also from
  /// several threads at once (a ZIP, whose entries are found by offset);
  /// false for a container read as a stream.
  virtual bool OpensAnyEntry() const { return false; }

  /// True for a lone compressed stream (a .gz, .bz2 or .xz that holds no
  /// tar): one entry, the decompressed file, and the container's path
  /// names that file rather than a directory.
  virtual bool IsLoneStream() const { return false; }
};

// ---------------------------------------------------------------------------
// The kinds of container.

/// One row of the registry.
struct ContainerKind {
  const char* name;  ///< "ZIP", "LZH", ... (for tests and messages)
  /// Whether the probe's bytes show this kind, every header check holding.
  bool (*recognise)(const Probe& probe);
  /// A container over `bytes`, or nothing with `refusal` set.
  std::unique_ptr<Container> (*open)(ArchiveBytes& bytes, Refusal& refusal);
};

/// Every kind, in the order recognition tries them (archives/registry.cpp).
std::span<const ContainerKind* const> ContainerKinds();
/// The first kind whose recognise holds for `probe`, or nullptr: a file.
const ContainerKind* RecogniseContainer(const Probe& probe);

// ---------------------------------------------------------------------------
// A ZIP method read outside zip.cpp: each decoder is a source of decoded
// bytes over the source of the entry's stored bytes (archives/zip_methods.cpp
// holds the table).

/// Makes the decoder of `entry`'s method over `packed` (the stored bytes,
/// exactly `entry.packed_size` of them). `entry.size` is the declared
/// decoded size (ZIP always declares it); `entry.method_flags` the general
/// purpose flags (implode's dictionary and tree bits). The decoder stops at
/// the declared size; its caller checks the CRC.
using MethodDecoder = std::unique_ptr<ByteSource> (*)(std::unique_ptr<ByteSource> packed,
                                                      const Entry& entry);

struct ZipMethod {
  uint16_t number;
  const char* name;  ///< "shrink", "reduce", "implode", "deflate64", ...
  MethodDecoder make;
};

/// The methods read by decoders of their own, other than store, deflate,
/// bzip2 and lzma; nullptr for a number not among them.
const ZipMethod* FindZipMethod(uint16_t number);

// ---------------------------------------------------------------------------
// Helpers every container uses (archives/archive.cpp).

/// CRC-32 (the ZIP, ARJ, gzip polynomial, reflected 0xEDB88320) of `size`
/// bytes, continued from `crc` (0 to start): Crc32(Crc32(0, a), b) is the
/// CRC of a then b.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

/// A source over `length` bytes of `bytes` from `offset`, read through a
/// buffer of its own: the stored bytes of an entry. Past the end of
/// `bytes` it gives kDamaged (a cut archive).
std::unique_ptr<ByteSource> NewRangeSource(ArchiveBytes& bytes, uint64_t offset, uint64_t length);

/// Wraps a decoder: hands out at most `size` bytes (when declared), and
/// gives kDamaged when the decoder ends short of it or, at the end, when
/// the CRC of what it gave differs from `crc` (when stored).
std::unique_ptr<ByteSource> NewCheckedSource(std::unique_ptr<ByteSource> decoded,
                                             std::optional<uint64_t> size,
                                             std::optional<uint32_t> crc);

/// Archive bytes over a block in memory that the object owns.
std::unique_ptr<ArchiveBytes> NewMemoryBytes(std::string data);

/// A library loaded with dlopen the first time it is needed, never again
/// after (an absent one is tried once): nullptr when it cannot be loaded,
/// with `refusal` set to kLibrary and `debian_package` as its detail.
void* LoadLibrary(const char* soname, const char* debian_package, Refusal& refusal);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_ARCHIVE_H_

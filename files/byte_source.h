// Where a text file's bytes come from: a named file, a pipe on standard
// input, or a decoder that hands bytes in blocks (an entry of an archive).
// TextFile reads every kind through this one interface, a block at a time
// into its own buffer, so that each is drawn through the same fast path.
#ifndef MVIEW_FILES_BYTE_SOURCE_H_
#define MVIEW_FILES_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mview {

/// What a read from a byte source brought.
enum class SourceRead {
  kData,       ///< `size` bytes, at least one
  kEnd,        ///< the data has ended; every later read says so again
  kNotYet,     ///< nothing for now (a silent pipe, a signal): read again later
  kReadError,  ///< the machine's read failed (`error` is its errno)
  kDamaged,    ///< the stored data is damaged: a bad CRC, a cut stream, an impossible header
  kEncrypted,  ///< the data is encrypted and cannot be read
};

struct SourceResult {
  SourceRead what = SourceRead::kEnd;
  size_t size = 0;  // bytes written at `into`, for kData
  int error = 0;    // errno, for kReadError
};

/// A stream of bytes read from its start to its end. A source that fails
/// (kReadError, kDamaged, kEncrypted) has handed out only good bytes before
/// it; after a failure it gives kEnd. Not copyable; owned by its reader.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  /// Puts up to `size` bytes (size ≥ 1) at `into`. A source that is waited
  /// for (a pipe, a terminal) waits at most about a tenth of a second for
  /// data before it gives kNotYet, so that its reader can show what it has.
  virtual SourceResult Read(uint8_t* into, size_t size) = 0;

  /// The number of bytes the source holds, when it is known before reading
  /// (a regular file, a stored entry of an archive); else nothing.
  virtual std::optional<uint64_t> Size() const { return std::nullopt; }

  /// Reads exactly `size` bytes from `offset` counted from the start,
  /// without moving the stream, for sources that can be read from their end
  /// (a named regular file, a stored entry); false when this source cannot,
  /// or the bytes are not all there.
  virtual bool ReadAt(uint64_t offset, uint8_t* into, size_t size) {
    (void)offset, (void)into, (void)size;
    return false;
  }
};

}  // namespace mview

#endif  // MVIEW_FILES_BYTE_SOURCE_H_

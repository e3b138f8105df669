// Byte sources (files/byte_source.h) over a file descriptor: a named file,
// and standard input. A source that is not a regular file (a pipe, a
// terminal, a FIFO named on the command line) is waited for a tenth of a
// second at a time, so that its reader can show what it has while the
// writer at the other end is silent.
#ifndef MVIEW_FILES_DESCRIPTOR_SOURCE_H_
#define MVIEW_FILES_DESCRIPTOR_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/byte_source.h"
#include "files/failure.h"

namespace mview {

/// Opens `path` read-only and without waiting (a FIFO in a file's place
/// cannot hang the open); a directory is refused with EISDIR. Takes the
/// failure stop at `where` when the open fails. Gives the descriptor.
int OpenReadOnly(const std::string& path, Location where);

class DescriptorSource final : public ByteSource {
 public:
  /// The file at `path` (OpenReadOnly()).
  static std::unique_ptr<DescriptorSource> Named(const std::string& path, Location where);
  /// Standard input, through a copy of descriptor 0, which stays open.
  static std::unique_ptr<DescriptorSource> StandardInput(Location where);

  /// Takes `fd` as its own.
  explicit DescriptorSource(int fd);
  ~DescriptorSource() override;

  SourceResult Read(uint8_t* into, size_t size) override;
  std::optional<uint64_t> Size() const override;
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override;

  /// Closes the descriptor, whatever the outcome; gives errno when the
  /// close failed, else 0.
  int Close();

  /// A wait for data lasts at most this long before Read() gives kNotYet.
  static constexpr int kWaitMs = 100;
  /// What a pipe read from is asked to hold.
  static constexpr int kPipeBytes = 1 << 20;

 private:
  int fd_;
  bool wait_;                    // not a regular file: waited for
  std::optional<uint64_t> size_;  // a regular file's, at the open
  bool ended_ = false;
};

}  // namespace mview

#endif  // MVIEW_FILES_DESCRIPTOR_SOURCE_H_

// A run of bytes with room behind it: storage that keeps spare bytes after
// what it holds hands out its runs as PaddedBytes, and a copy that takes
// one may move whole blocks, reading past the run's end without a test on
// its length. Shared by the rooms that hand runs over and take them.
#ifndef MVIEW_COMMON_PADDED_BYTES_H_
#define MVIEW_COMMON_PADDED_BYTES_H_

#include <cstddef>
#include <cstdint>

namespace mview {

class PaddedBytes {
 public:
  /// Bytes past the end of a run that may be read (and never mean anything).
  static constexpr size_t kRoom = 64;

  /// `data` holds `size` bytes followed by at least kRoom more that may be
  /// read.
  static constexpr PaddedBytes WithRoomBehind(const uint8_t* data, size_t size) {
    return PaddedBytes(data, size);
  }

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  /// The bytes [from, to) of this run, which keep its room behind them.
  constexpr PaddedBytes Part(size_t from, size_t to) const {
    return PaddedBytes(data_ + from, to - from);
  }

 private:
  constexpr PaddedBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data_;
  size_t size_;
};

}  // namespace mview

#endif  // MVIEW_COMMON_PADDED_BYTES_H_

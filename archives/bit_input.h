// Bits read from a source of stored bytes, for the decoders of archives/.
//
// ByteFeed buffers the stored bytes; LsbBits and MsbBits read them as a
// stream of bits, lowest bit of each byte first (the ZIP methods, ARC and
// ZOO) or highest first (LZH, ARJ). Past the last stored byte both read
// zero bits, and Overrun() says that a bit that was never stored has been
// taken: a decoder checks it once per symbol, and a stream cut short ends
// there as damaged instead of decoding zeros forever.
#ifndef MVIEW_ARCHIVES_BIT_INPUT_H_
#define MVIEW_ARCHIVES_BIT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "files/byte_source.h"

namespace mview::archives {

/// The stored bytes of one stream, read from their source a block at a time.
class ByteFeed {
 public:
  explicit ByteFeed(std::unique_ptr<ByteSource> source);

  /// The next byte into `byte`: false at the end of the stored bytes (or
  /// when the source failed: `failure()` says which).
  bool Next(uint8_t& byte) {
    if (pos_ == len_ && !Fill()) return false;
    byte = buf_[pos_++];
    return true;
  }
  /// When at least eight bytes are buffered, their address; else nullptr.
  const uint8_t* Eight() const { return len_ - pos_ >= 8 ? buf_.get() + pos_ : nullptr; }
  void Skip(size_t n) { pos_ += n; }

  /// Why the bytes ended early, as the decoder's result: kDamaged when the
  /// source simply ended (a cut stream), else the source's own failure.
  SourceRead failure() const { return failure_; }
  int error() const { return error_; }

 private:
  bool Fill();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  SourceRead failure_ = SourceRead::kDamaged;
  int error_ = 0;
};

/// Bits taken lowest first from each byte.
class LsbBits {
 public:
  explicit LsbBits(ByteFeed& feed) : feed_(feed) {}

  /// The next `n` bits (n ≤ 32) without taking them.
  uint32_t Peek(int n) {
    if (count_ < n) Refill();
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
  }
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  /// Drops the bits up to the next byte boundary of the stored stream.
  void AlignToByte() { Drop(count_ & 7); }
  bool Overrun() const { return count_ < pad_bits_; }
  ByteFeed& feed() { return feed_; }

 private:
  void Refill() {
    if (const uint8_t* p = feed_.Eight(); p != nullptr && pad_bits_ == 0) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      bits_ |= v << count_;
      feed_.Skip(static_cast<size_t>((63 - count_) >> 3));
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      uint8_t b = 0;
      if (!feed_.Next(b)) pad_bits_ += 8;
      bits_ |= uint64_t{b} << count_;
      count_ += 8;
    }
  }

  ByteFeed& feed_;
  uint64_t bits_ = 0;
  int count_ = 0;
  int pad_bits_ = 0;
};

/// Bits taken highest first from each byte.
class MsbBits {
 public:
  explicit MsbBits(ByteFeed& feed) : feed_(feed) {}

  uint32_t Peek(int n) {
    if (count_ < n) Refill();
    return n == 0 ? 0 : static_cast<uint32_t>(bits_ >> (64 - n));
  }
  void Drop(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  bool Overrun() const { return count_ < pad_bits_; }
  ByteFeed& feed() { return feed_; }

 private:
  void Refill() {
    if (const uint8_t* p = feed_.Eight(); p != nullptr && pad_bits_ == 0) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      v = __builtin_bswap64(v);
      bits_ |= v >> count_;
      feed_.Skip(static_cast<size_t>((63 - count_) >> 3));
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      uint8_t b = 0;
      if (!feed_.Next(b)) pad_bits_ += 8;
      bits_ |= uint64_t{b} << (56 - count_);
      count_ += 8;
    }
  }

  ByteFeed& feed_;
  uint64_t bits_ = 0;
  int count_ = 0;
  int pad_bits_ = 0;
};

/// Copies what is left of a match, up to `room` bytes, from `distance`
/// back in a window of `mask` + 1 bytes (a power of two) to `out`, and each
/// byte into the window as it goes: byte by byte, since a match may overlap
/// what it writes. Moves `pos` on and counts `left` down; gives the bytes
/// written.
inline size_t CopyMatch(uint8_t* window, size_t mask, size_t distance, size_t& pos, size_t& left,
                        uint8_t* out, size_t room) {
  const size_t take = left < room ? left : room;
  for (size_t i = 0; i < take; ++i) {
    const uint8_t b = window[(pos - distance) & mask];
    window[pos++ & mask] = b;
    out[i] = b;
  }
  left -= take;
  return take;
}

/// A decoder of one stored stream: hands out decoded bytes up to the
/// declared size. What it decoded before a fault is handed out first; the
/// fault comes at the next read, then kEnd for ever.
class StreamDecoder : public ByteSource {
 public:
  /// A stage whose size is not declared (the first stage of two) ends where
  /// its own stream says it ends.
  static constexpr uint64_t kUndeclared = ~uint64_t{0};

  StreamDecoder(std::unique_ptr<ByteSource> packed, uint64_t size)
      : feed_(std::move(packed)), size_(size) {}

  SourceResult Read(uint8_t* into, size_t size) final;
  std::optional<uint64_t> Size() const final {
    if (size_ == kUndeclared) return std::nullopt;
    return size_;
  }

 protected:
  /// Decodes up to `room` bytes (room ≥ 1) to `out` and gives how many; a
  /// count short of `room` only after Fail().
  virtual size_t Produce(uint8_t* out, size_t room) = 0;
  /// Marks the stream damaged, or failed as the source of stored bytes
  /// failed when that is why the bits ran out.
  void Fail() { failure_ = feed_.failure(); }
  void FailDamaged() { failure_ = SourceRead::kDamaged; }
  /// The stream has ended where it says so (an undeclared size only).
  void Finish() { failure_ = SourceRead::kEnd; }
  bool failed() const { return failure_ != SourceRead::kData; }

  ByteFeed feed_;

 private:
  uint64_t size_;
  uint64_t done_ = 0;
  SourceRead failure_ = SourceRead::kData;
  bool ended_ = false;
};

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_BIT_INPUT_H_

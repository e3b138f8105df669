// Reduce (ZIP methods 2 to 5): bytes coded through follower sets, then runs
// of an earlier stretch marked by byte 144 (DLE).
//
// The stream opens with the follower set of each byte, 255 down to 0: a
// 6-bit count N then N bytes. Each byte then follows the one before it
// (the first follows 0): when that byte's set is empty the byte is 8 bits;
// else a 1 bit and 8 bits, or a 0 bit and its index in the set, in as many
// bits as the set's size needs. The bytes so decoded expand: 144 0 is 144
// itself; 144 V [E] D copies length V's low bits (+E when they are all
// ones) + 3 bytes from distance V's high bits × 256 + D + 1 back.
#include <algorithm>
#include <array>

#include "archives/bit_input.h"
#include "archives/zip_legacy.h"

namespace mview::archives {

namespace {

constexpr uint8_t kDle = 144;
constexpr size_t kWindow = 1 << 13;  // the farthest distance, factor 4: 31 × 256 + 256

// Bits of an index into a follower set of `n` members.
int IndexBits(int n) {
  int bits = 1;
  while ((1 << bits) < n) ++bits;
  return bits;
}

class ReduceDecoder final : public StreamDecoder {
 public:
  ReduceDecoder(std::unique_ptr<ByteSource> packed, uint64_t size, int factor)
      : StreamDecoder(std::move(packed), size), bits_(feed_), factor_(factor) {}

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    if (!sets_read_ && !ReadSets()) return 0;
    size_t n = 0;
    while (n < room) {
      if (copy_left_ > 0) {
        n += CopyMatch(window_.data(), (kWindow - 1), distance_, pos_, copy_left_, out + n, room - n);
        continue;
      }
      int c = NextByte();
      if (c < 0) break;
      switch (state_) {
        case 0:
          if (c == kDle) state_ = 1;
          else Put(static_cast<uint8_t>(c), out, n);
          break;
        case 1:
          if (c == 0) {
            Put(kDle, out, n);
            state_ = 0;
          } else {
            v_ = c;
            length_ = c & LengthMask();
            state_ = length_ == LengthMask() ? 2 : 3;
          }
          break;
        case 2:
          length_ += c;
          state_ = 3;
          break;
        default:
          distance_ = (static_cast<size_t>(v_ >> (8 - factor_)) << 8) + static_cast<size_t>(c) + 1;
          copy_left_ = static_cast<size_t>(length_) + 3;
          state_ = 0;
          break;
      }
    }
    return n;
  }

  int LengthMask() const { return 0xFF >> factor_; }

  void Put(uint8_t b, uint8_t* out, size_t& n) {
    window_[pos_++ & (kWindow - 1)] = b;
    out[n++] = b;
  }

  bool ReadSets() {
    for (int j = 255; j >= 0; --j) {
      int count = static_cast<int>(bits_.Get(6));
      if (count > 32) {
        FailDamaged();
        return false;
      }
      count_[j] = static_cast<uint8_t>(count);
      for (int i = 0; i < count; ++i) sets_[j][i] = static_cast<uint8_t>(bits_.Get(8));
      if (bits_.Overrun()) {
        Fail();
        return false;
      }
    }
    sets_read_ = true;
    return true;
  }

  // The next byte of the first stage, or -1 after a fault.
  int NextByte() {
    int n = count_[last_];
    int c;
    if (n == 0 || bits_.Get(1) == 1) {
      c = static_cast<int>(bits_.Get(8));
    } else {
      uint32_t index = bits_.Get(IndexBits(n));
      if (index >= static_cast<uint32_t>(n)) {
        FailDamaged();
        return -1;
      }
      c = sets_[last_][index];
    }
    if (bits_.Overrun()) {
      Fail();
      return -1;
    }
    last_ = static_cast<uint8_t>(c);
    return c;
  }

  LsbBits bits_;
  int factor_;
  bool sets_read_ = false;
  std::array<uint8_t, 256> count_{};
  std::array<std::array<uint8_t, 32>, 256> sets_{};
  uint8_t last_ = 0;
  int state_ = 0;
  int v_ = 0;
  int length_ = 0;
  size_t distance_ = 0;
  size_t copy_left_ = 0;
  std::array<uint8_t, kWindow> window_{};  // before the start: zeros
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> NewReduceDecoder(std::unique_ptr<ByteSource> packed, uint64_t size,
                                             int factor) {
  return std::make_unique<ReduceDecoder>(std::move(packed), size, factor);
}

}  // namespace mview::archives

// LZW as ARC (crunch 8, squash 9) and ZOO (method 1) store it: codes from
// 9 bits wide, lowest bit first; 256 clears the table. A code one past the
// last string defined is that string and its own first byte.
//
// ARC reads its codes eight at a time: a group of eight codes of one width
// fills whole bytes, and when the table is cleared or the codes grow wider
// the rest of the group is passed over. ZOO reads them one after another.
#include <algorithm>
#include <array>

#include "archives/bit_input.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

constexpr int kMaxCodes = 1 << 13;
constexpr uint16_t kClear = 256;

class LzwDecoder final : public StreamDecoder {
 public:
  LzwDecoder(std::unique_ptr<ByteSource> packed, const LzwFormat& format)
      : StreamDecoder(std::move(packed), kUndeclared),
        bits_(feed_),
        format_(format),
        first_free_(format.end_code ? 258 : 257) {
    for (int c = 0; c < 256; ++c) {
      prefix_[c] = 0;
      suffix_[c] = static_cast<uint8_t>(c);
      length_[c] = 1;
    }
    Clear();
  }

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    size_t n = 0;
    while (n < room) {
      if (pending_ != kMaxCodes) {
        size_t take = std::min(room - n, static_cast<size_t>(kMaxCodes - pending_));
        std::copy_n(stack_.data() + pending_, take, out + n);
        pending_ += take;
        n += take;
        continue;
      }
      if (!Step()) break;
    }
    return n;
  }

  void Clear() {
    width_ = 9;
    free_ = first_free_;
    previous_ = -1;
  }

  // Passes over the rest of a group of eight codes of the present width.
  void EndGroup() {
    if (format_.grouped && in_group_ != 0) {
      for (int i = in_group_; i < 8; ++i) {
        bits_.Get(width_);
        if (bits_.Overrun()) break;
      }
    }
    in_group_ = 0;
  }

  int ReadCode() {
    int code = static_cast<int>(bits_.Get(width_));
    if (bits_.Overrun()) return -1;
    in_group_ = (in_group_ + 1) & 7;
    return code;
  }

  bool Step() {
    int code = ReadCode();
    if (code < 0) {
      // The codes have ended; a code cut short at the end is padding.
      Finish();
      return false;
    }
    if (code == kClear) {
      EndGroup();
      Clear();
      return true;
    }
    if (format_.end_code && code == 257) {
      Finish();
      return false;
    }
    if (previous_ < 0) {
      if (code > 255) return FailDamaged(), false;
      stack_[kMaxCodes - 1] = static_cast<uint8_t>(code);
      pending_ = kMaxCodes - 1;
      previous_ = code;
      return true;
    }
    int string = code;
    bool self = false;
    if (code >= free_) {
      if (code != free_ || free_ >= (1 << format_.max_bits)) return FailDamaged(), false;
      self = true;
      string = previous_;
    }
    // Written back to front from the end of the stack.
    int length = length_[string];
    int at = kMaxCodes - (self ? 1 : 0);
    for (int c = string; at > kMaxCodes - length - (self ? 1 : 0);) {
      stack_[--at] = suffix_[c];
      c = prefix_[c];
    }
    uint8_t first = stack_[at];
    if (self) stack_[kMaxCodes - 1] = first;
    pending_ = at;
    if (free_ < (1 << format_.max_bits)) {
      prefix_[free_] = static_cast<uint16_t>(previous_);
      suffix_[free_] = first;
      length_[free_] = static_cast<uint16_t>(length_[previous_] + 1);
      ++free_;
      if (free_ == (1 << width_) && width_ < format_.max_bits) {
        EndGroup();
        ++width_;
      }
    }
    previous_ = code;
    return true;
  }

  LsbBits bits_;
  LzwFormat format_;
  int first_free_;
  int width_ = 9;
  int free_ = 257;
  int previous_ = -1;
  int in_group_ = 0;
  std::array<uint16_t, kMaxCodes> prefix_{};
  std::array<uint8_t, kMaxCodes> suffix_{};
  std::array<uint16_t, kMaxCodes> length_{};
  std::array<uint8_t, kMaxCodes> stack_{};
  int pending_ = kMaxCodes;
};

}  // namespace

std::unique_ptr<ByteSource> NewLzwDecoder(std::unique_ptr<ByteSource> packed,
                                          const LzwFormat& format) {
  return std::make_unique<LzwDecoder>(std::move(packed), format);
}

}  // namespace mview::archives

// Shrink (ZIP method 1): LZW with codes of 9 to 13 bits, lowest bit first.
// Code 256 is followed by a control code: 1 makes the codes one bit wider,
// 2 clears the table partially (every string that no other string extends
// is freed, and new strings take the lowest free codes again).
#include <algorithm>
#include <array>

#include "archives/bit_input.h"
#include "archives/zip_legacy.h"

namespace mview::archives {

namespace {

constexpr int kMaxBits = 13;
constexpr int kCodes = 1 << kMaxBits;
constexpr uint16_t kControl = 256;
constexpr uint16_t kFirstFree = 257;
constexpr uint16_t kNone = 0xFFFF;

class ShrinkDecoder final : public StreamDecoder {
 public:
  ShrinkDecoder(std::unique_ptr<ByteSource> packed, uint64_t size)
      : StreamDecoder(std::move(packed), size), bits_(feed_) {
    for (int c = 0; c < kCodes; ++c) {
      prefix_[c] = kNone;
      suffix_[c] = static_cast<uint8_t>(c);
    }
    for (int c = 0; c < 256; ++c) prefix_[c] = kNone;
    for (int c = kFirstFree; c < kCodes; ++c) used_[c] = false;
    for (int c = 0; c < 256; ++c) used_[c] = true;
    used_[kControl] = true;
  }

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    size_t n = 0;
    while (n < room) {
      if (pending_ != pending_end_) {
        size_t take = std::min(room - n, static_cast<size_t>(pending_end_ - pending_));
        std::copy(pending_, pending_ + take, out + n);
        pending_ += take;
        n += take;
        continue;
      }
      if (!NextString()) break;
    }
    return n;
  }

  // Decodes the next code into the pending bytes: false after a fault.
  bool NextString() {
    for (;;) {
      uint16_t code = static_cast<uint16_t>(bits_.Get(width_));
      if (bits_.Overrun()) return Fault(true);
      if (code != kControl) return Expand(code);
      uint16_t control = static_cast<uint16_t>(bits_.Get(width_));
      if (bits_.Overrun()) return Fault(true);
      if (control == 1) {
        if (width_ == kMaxBits) return Fault(false);
        ++width_;
      } else if (control == 2) {
        PartialClear();
      } else {
        return Fault(false);
      }
    }
  }

  bool Expand(uint16_t code) {
    if (previous_ == kNone) {
      // The first code is a byte.
      if (code > 255) return Fault(false);
      previous_ = code;
      Emit(static_cast<uint8_t>(code));
      return true;
    }
    // The string that follows the previous one is added at the lowest free
    // code, the previous string and the first byte of this one: when this
    // code is that very code, its first byte is the previous string's.
    bool self = false;
    if (!used_[code]) {
      if (code != free_) return Fault(false);
      self = true;
    }
    uint16_t added = kNone;
    if (free_ < kCodes) {
      added = free_;
      prefix_[added] = previous_;
      used_[added] = true;
      suffix_[added] = 0;  // set below, once this string's first byte is known
    }
    size_t length = Walk(self ? previous_ : code);
    if (length == 0) return Fault(false);
    uint8_t first = stack_[kCodes - length];
    if (added != kNone) suffix_[added] = first;
    if (self) {
      // The string is the previous one and its own first byte.
      std::copy(stack_.begin() + (kCodes - length), stack_.end(), stack_.begin() + (kCodes - length - 1));
      stack_[kCodes - 1] = first;
      pending_ = stack_.data() + (kCodes - length - 1);
      pending_end_ = stack_.data() + kCodes;
    } else {
      pending_ = stack_.data() + (kCodes - length);
      pending_end_ = stack_.data() + kCodes;
    }
    if (added != kNone) {
      do ++free_;
      while (free_ < kCodes && used_[free_]);
    }
    previous_ = code;
    return true;
  }

  // Writes the string of `code` at the end of the stack: its length, or 0
  // when its chain is impossible (longer than the table: a loop).
  size_t Walk(uint16_t code) {
    size_t length = 0;
    while (code != kNone) {
      if (length == kCodes - 1 || !used_[code]) return 0;
      stack_[kCodes - 1 - length] = suffix_[code];
      ++length;
      code = prefix_[code];
    }
    // The chain runs from the last byte back to the first, written from the
    // end of the stack down: the string stands in order.
    return length;
  }

  void Emit(uint8_t byte) {
    stack_[kCodes - 1] = byte;
    pending_ = stack_.data() + kCodes - 1;
    pending_end_ = stack_.data() + kCodes;
  }

  void PartialClear() {
    std::array<bool, kCodes> is_prefix{};
    for (int c = kFirstFree; c < kCodes; ++c)
      if (used_[c] && prefix_[c] != kNone) is_prefix[prefix_[c]] = true;
    for (int c = kFirstFree; c < kCodes; ++c)
      if (!is_prefix[c]) {
        used_[c] = false;
        prefix_[c] = kNone;
      }
    free_ = kFirstFree;
    while (free_ < kCodes && used_[free_]) ++free_;
  }

  bool Fault(bool overrun) {
    if (overrun) Fail();
    else FailDamaged();
    return false;
  }

  LsbBits bits_;
  int width_ = 9;
  uint16_t free_ = kFirstFree;
  uint16_t previous_ = kNone;
  std::array<uint16_t, kCodes> prefix_;
  std::array<uint8_t, kCodes> suffix_;
  std::array<bool, kCodes> used_;
  std::array<uint8_t, kCodes> stack_;
  const uint8_t* pending_ = nullptr;
  const uint8_t* pending_end_ = nullptr;
};

}  // namespace

std::unique_ptr<ByteSource> NewShrinkDecoder(std::unique_ptr<ByteSource> packed, uint64_t size) {
  return std::make_unique<ShrinkDecoder>(std::move(packed), size);
}

}  // namespace mview::archives

// ARC's squeeze and its runs of repeated bytes.
//
// A squeezed stream opens with its tree: a 16-bit count of nodes, then each
// node's two children as signed 16-bit numbers (lowest byte first), a
// child ≥ 0 being a node and a child < 0 the leaf of byte -(child + 1),
// 256 standing for the end. Each code walks the tree from node 0, one bit
// a step, lowest bit of each byte first.
#include <algorithm>
#include <array>

#include "archives/bit_input.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

constexpr int kMaxNodes = 256;
constexpr int kEndSymbol = 256;
constexpr uint8_t kRunMark = 0x90;

class SqueezeDecoder final : public StreamDecoder {
 public:
  explicit SqueezeDecoder(std::unique_ptr<ByteSource> packed)
      : StreamDecoder(std::move(packed), kUndeclared), bits_(feed_) {}

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    if (nodes_ < 0 && !ReadTree()) return 0;
    size_t n = 0;
    while (n < room) {
      if (nodes_ == 0) {
        Finish();  // an empty file
        break;
      }
      int node = 0;
      int steps = 0;
      for (;;) {
        int child = child_[node][bits_.Get(1)];
        if (child < 0) {
          node = -(child + 1);
          break;
        }
        // A tree of n nodes reaches a leaf in fewer than n steps.
        if (child >= nodes_ || ++steps > nodes_) return FailDamaged(), n;
        node = child;
      }
      if (bits_.Overrun()) {
        // A stream without its end symbol ends with its bytes.
        Finish();
        break;
      }
      if (node == kEndSymbol) {
        Finish();
        break;
      }
      if (node > kEndSymbol) return FailDamaged(), n;
      out[n++] = static_cast<uint8_t>(node);
    }
    return n;
  }

  bool ReadTree() {
    uint8_t lo, hi;
    if (!feed_.Next(lo) || !feed_.Next(hi)) return Fail(), false;
    int count = lo | hi << 8;
    if (count > kMaxNodes) return FailDamaged(), false;
    for (int i = 0; i < count; ++i)
      for (int side = 0; side < 2; ++side) {
        if (!feed_.Next(lo) || !feed_.Next(hi)) return Fail(), false;
        child_[i][side] = static_cast<int16_t>(lo | hi << 8);
      }
    nodes_ = count;
    return true;
  }

  LsbBits bits_;
  int nodes_ = -1;
  std::array<std::array<int16_t, 2>, kMaxNodes> child_{};
};

class RunsDecoder final : public StreamDecoder {
 public:
  RunsDecoder(std::unique_ptr<ByteSource> packed, uint64_t size)
      : StreamDecoder(std::move(packed), size) {}

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    size_t n = 0;
    while (n < room) {
      if (repeat_ > 0) {
        size_t take = std::min(room - n, repeat_);
        std::fill_n(out + n, take, last_);
        n += take;
        repeat_ -= take;
        continue;
      }
      uint8_t b;
      if (!feed_.Next(b)) {
        Fail();
        break;
      }
      if (b != kRunMark) {
        out[n++] = last_ = b;
        continue;
      }
      uint8_t count;
      if (!feed_.Next(count)) {
        Fail();
        break;
      }
      // 144 0 is 144 itself, and a run after it repeats the byte before.
      if (count == 0) out[n++] = kRunMark;
      else repeat_ = count - 1u;
    }
    return n;
  }

  uint8_t last_ = 0;
  size_t repeat_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> NewSqueezeDecoder(std::unique_ptr<ByteSource> packed) {
  return std::make_unique<SqueezeDecoder>(std::move(packed));
}

std::unique_ptr<ByteSource> NewRunsDecoder(std::unique_ptr<ByteSource> packed, uint64_t size) {
  return std::make_unique<RunsDecoder>(std::move(packed), size);
}

}  // namespace mview::archives

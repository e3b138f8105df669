// Implode (ZIP method 6): a sliding dictionary of 4K or 8K, with its
// lengths, distances and (with three trees) literals coded by Shannon-Fano
// trees stored at the head of the stream, lowest bit first.
//
// A tree is stored as a byte (its count of bytes less one) and that many
// bytes, each a run of (high nibble + 1) values whose code is (low nibble +
// 1) bits long. The codes are given from the last value of the longest
// length up: each the one before plus 2^(16 - its length), read as the
// high bits of a 16-bit number, its highest bit first in the stream.
#include <algorithm>
#include <array>

#include "archives/bit_input.h"
#include "archives/code_table.h"
#include "archives/zip_legacy.h"

namespace mview::archives {

namespace {

class ImplodeDecoder final : public StreamDecoder {
 public:
  ImplodeDecoder(std::unique_ptr<ByteSource> packed, uint64_t size, uint16_t flags)
      : StreamDecoder(std::move(packed), size),
        bits_(feed_),
        big_window_((flags & 2) != 0),
        literal_tree_((flags & 4) != 0) {}

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    if (!trees_read_ && !ReadTrees()) return 0;
    size_t n = 0;
    const size_t mask = window_.size() - 1;
    const int low_bits = big_window_ ? 7 : 6;
    const size_t min_length = literal_tree_ ? 3 : 2;
    while (n < room) {
      if (copy_left_ > 0) {
        n += CopyMatch(window_.data(), mask, distance_, pos_, copy_left_, out + n, room - n);
        continue;
      }
      if (bits_.Get(1) == 1) {
        int literal = literal_tree_ ? DecodeSymbol(literals_, bits_)
                                    : static_cast<int>(bits_.Get(8));
        if (literal < 0 || bits_.Overrun()) return Fault(n);
        window_[pos_++ & mask] = static_cast<uint8_t>(literal);
        out[n++] = static_cast<uint8_t>(literal);
        continue;
      }
      size_t low = bits_.Get(low_bits);
      int high = DecodeSymbol(distances_, bits_);
      if (high < 0) return Fault(n);
      int length = DecodeSymbol(lengths_, bits_);
      if (length < 0) return Fault(n);
      if (length == 63) length += static_cast<int>(bits_.Get(8));
      if (bits_.Overrun()) return Fault(n);
      distance_ = (static_cast<size_t>(high) << low_bits | low) + 1;
      copy_left_ = static_cast<size_t>(length) + min_length;
    }
    return n;
  }

  size_t Fault(size_t n) {
    if (bits_.Overrun()) Fail();
    else FailDamaged();
    return n;
  }

  bool ReadTrees() {
    window_.assign(big_window_ ? 8192 : 4096, 0);  // before the start: zeros
    if ((literal_tree_ && !ReadTree(literals_, 256)) || !ReadTree(lengths_, 64) ||
        !ReadTree(distances_, 64)) {
      if (bits_.Overrun()) Fail();
      else FailDamaged();
      return false;
    }
    trees_read_ = true;
    return true;
  }

  bool ReadTree(CodeTable& table, int values) {
    std::array<uint8_t, 256> length{};
    int bytes = static_cast<int>(bits_.Get(8)) + 1;
    int filled = 0;
    for (int i = 0; i < bytes; ++i) {
      uint32_t b = bits_.Get(8);
      int run = static_cast<int>(b >> 4) + 1;
      if (filled + run > values) return false;
      for (int k = 0; k < run; ++k) length[filled++] = static_cast<uint8_t>((b & 15) + 1);
    }
    if (bits_.Overrun() || filled != values) return false;
    // Sorted by length, equal lengths in value order; codes handed out from
    // the end of that order.
    std::array<uint16_t, 256> order;
    for (int i = 0; i < values; ++i) order[i] = static_cast<uint16_t>(i);
    std::stable_sort(order.begin(), order.begin() + values,
                     [&](uint16_t a, uint16_t b) { return length[a] < length[b]; });
    std::array<uint16_t, 256> code{};
    uint32_t value = 0, step = 0;
    int last_length = 0;
    for (int i = values - 1; i >= 0; --i) {
      int v = order[i];
      value += step;
      if (value > 0xFFFF) return false;  // more codes than 16 bits hold
      if (length[v] != last_length) {
        last_length = length[v];
        step = 1u << (16 - last_length);
      }
      code[v] = static_cast<uint16_t>(value >> (16 - length[v]));
    }
    return table.Build(code.data(), length.data(), static_cast<size_t>(values),
                       BitOrder::kLowFirst);
  }

  LsbBits bits_;
  bool big_window_, literal_tree_;
  bool trees_read_ = false;
  CodeTable literals_, lengths_, distances_;
  std::vector<uint8_t> window_;
  size_t pos_ = 0;
  size_t distance_ = 0;
  size_t copy_left_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> NewImplodeDecoder(std::unique_ptr<ByteSource> packed, uint64_t size,
                                              uint16_t flags) {
  return std::make_unique<ImplodeDecoder>(std::move(packed), size, flags);
}

}  // namespace mview::archives

// The static-Huffman LZ of LZH (lh5-lh7), ZOO's method 2 and ARJ's methods
// 1-3, and ARJ's method 4; both highest bit first.
//
// A block opens with its count of symbols (16 bits), then three trees, each
// as code lengths: the tree of the literal tree's lengths (19 symbols, 5
// bits of count; lengths of 3 bits, 7 continued by a run of 1 bits; after
// the third, 2 bits of zeros), the literal-and-length tree (510 symbols,
// 9 bits of count; its lengths through the first tree, 0-2 standing for
// runs of zeros) and the position tree (NP symbols). A count of 0 is
// followed by the one symbol every code stands for, in as many bits.
// Symbols below 256 are bytes; 256 + k copies k + 3 bytes from the
// distance the position code gives (p: 0 or 1, else 2^(p-1) + p - 1 bits).
#include <algorithm>
#include <array>
#include <vector>

#include "archives/bit_input.h"
#include "archives/code_table.h"
#include "archives/legacy_methods.h"

namespace mview::archives {

namespace {

constexpr int kLiteralCodes = 510;  // 256 bytes, lengths 3 to 256
constexpr int kLengthCodes = 19;

// One tree: a table, or the one symbol that every code stands for.
struct Tree {
  CodeTable table;
  int only = -1;

  int Decode(MsbBits& bits) const {
    if (only >= 0) return only;
    return DecodeSymbol(table, bits);
  }
};

class LzhStaticDecoder final : public StreamDecoder {
 public:
  LzhStaticDecoder(std::unique_ptr<ByteSource> packed, uint64_t size, const LzhStatic& format)
      : StreamDecoder(std::move(packed), size),
        bits_(feed_),
        format_(format),
        window_(size_t{1} << format.window_bits, format.fill),
        mask_(window_.size() - 1) {}

 private:
  size_t Produce(uint8_t* out, size_t room) override {
    size_t n = 0;
    while (n < room) {
      if (copy_left_ > 0) {
        n += CopyMatch(window_.data(), mask_, distance_, pos_, copy_left_, out + n, room - n);
        continue;
      }
      if (block_left_ == 0 && !ReadBlock()) return n;
      --block_left_;
      int c = literals_.Decode(bits_);
      if (c < 0) return Fault(), n;
      if (c < 256) {
        if (bits_.Overrun()) return Fault(), n;
        window_[pos_++ & mask_] = static_cast<uint8_t>(c);
        out[n++] = static_cast<uint8_t>(c);
        continue;
      }
      int p = positions_.Decode(bits_);
      if (p < 0) return Fault(), n;
      uint32_t distance = p <= 1 ? static_cast<uint32_t>(p)
                                 : (1u << (p - 1)) + bits_.Get(p - 1);
      if (bits_.Overrun()) return Fault(), n;
      if (distance + 1 > format_.farthest) return FailDamaged(), n;
      distance_ = distance + 1;
      copy_left_ = static_cast<size_t>(c - 256 + 3);
    }
    return n;
  }

  void Fault() {
    if (bits_.Overrun()) Fail();
    else FailDamaged();
  }

  bool ReadBlock() {
    block_left_ = bits_.Get(16);
    if (!ReadLengths(lengths_, kLengthCodes, 5, 3) || !ReadLiteralLengths() ||
        !ReadLengths(positions_, format_.position_codes, format_.position_bits, -1) ||
        bits_.Overrun() || block_left_ == 0) {
      Fault();
      return false;
    }
    return true;
  }

  // A tree of short lengths: the first and the position tree.
  bool ReadLengths(Tree& tree, int symbols, int count_bits, int zeros_after) {
    int count = static_cast<int>(bits_.Get(count_bits));
    tree.only = -1;
    if (count == 0) {
      int only = static_cast<int>(bits_.Get(count_bits));
      if (only >= symbols) return false;
      tree.only = only;
      return true;
    }
    if (count > symbols) return false;
    std::array<uint8_t, 32> length{};
    for (int i = 0; i < count;) {
      int len = static_cast<int>(bits_.Get(3));
      if (len == 7) {
        while (bits_.Get(1) == 1) {
          if (++len > CodeTable::kMaxBits || bits_.Overrun()) return false;
        }
      }
      length[i++] = static_cast<uint8_t>(len);
      if (i == zeros_after) {
        int zeros = static_cast<int>(bits_.Get(2));
        if (i + zeros > count) return false;
        i += zeros;
      }
    }
    return !bits_.Overrun() &&
           tree.table.BuildCanonical(length.data(), static_cast<size_t>(symbols), BitOrder::kHighFirst);
  }

  bool ReadLiteralLengths() {
    int count = static_cast<int>(bits_.Get(9));
    literals_.only = -1;
    if (count == 0) {
      int only = static_cast<int>(bits_.Get(9));
      if (only >= kLiteralCodes) return false;
      literals_.only = only;
      return true;
    }
    if (count > kLiteralCodes) return false;
    std::array<uint8_t, kLiteralCodes> length{};
    for (int i = 0; i < count;) {
      int c = lengths_.Decode(bits_);
      if (c < 0 || bits_.Overrun()) return false;
      if (c > 2) {
        length[i++] = static_cast<uint8_t>(c - 2);
        continue;
      }
      int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(bits_.Get(4)) + 3
                                      : static_cast<int>(bits_.Get(9)) + 20;
      if (i + zeros > count) return false;
      i += zeros;
    }
    return !bits_.Overrun() &&
           literals_.table.BuildCanonical(length.data(), kLiteralCodes, BitOrder::kHighFirst);
  }

  MsbBits bits_;
  LzhStatic format_;
  std::vector<uint8_t> window_;
  size_t mask_;
  Tree lengths_, literals_, positions_;
  uint32_t block_left_ = 0;
  size_t pos_ = 0;
  size_t distance_ = 0;
  size_t copy_left_ = 0;
};

// ARJ's method 4: a length as a run of up to 7 one bits (ended by a zero
// bit unless it is 7 long) and as many bits, 0 being a literal byte that
// follows in 8 bits; a distance likewise, from 9 bits up to 13.
class ArjFastDecoder final : public StreamDecoder {
 public:
  ArjFastDecoder(std::unique_ptr<ByteSource> packed, uint64_t size)
      : StreamDecoder(std::move(packed), size), bits_(feed_), window_(kWindow, 0) {}

 private:
  static constexpr size_t kWindow = 1 << 15;

  uint32_t Widths(int from, int to) {
    uint32_t plus = 0, power = 1u << from;
    int width = from;
    for (; width < to; ++width) {
      if (bits_.Get(1) == 0) break;
      plus += power;
      power <<= 1;
    }
    return plus + (width != 0 ? bits_.Get(width) : 0);
  }

  size_t Produce(uint8_t* out, size_t room) override {
    size_t n = 0;
    while (n < room) {
      if (copy_left_ > 0) {
        n += CopyMatch(window_.data(), (kWindow - 1), distance_, pos_, copy_left_, out + n, room - n);
        continue;
      }
      uint32_t length = Widths(0, 7);
      if (length == 0) {
        uint8_t b = static_cast<uint8_t>(bits_.Get(8));
        if (bits_.Overrun()) return Fail(), n;
        window_[pos_++ & (kWindow - 1)] = b;
        out[n++] = b;
        continue;
      }
      uint32_t distance = Widths(9, 13);
      if (bits_.Overrun()) return Fail(), n;
      distance_ = distance + 1;
      copy_left_ = length - 1 + 3;
    }
    return n;
  }

  MsbBits bits_;
  std::vector<uint8_t> window_;
  size_t pos_ = 0;
  size_t distance_ = 0;
  size_t copy_left_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> NewLzhStaticDecoder(std::unique_ptr<ByteSource> packed, uint64_t size,
                                                const LzhStatic& format) {
  return std::make_unique<LzhStaticDecoder>(std::move(packed), size, format);
}

std::unique_ptr<ByteSource> NewArjFastDecoder(std::unique_ptr<ByteSource> packed, uint64_t size) {
  return std::make_unique<ArjFastDecoder>(std::move(packed), size);
}

}  // namespace mview::archives

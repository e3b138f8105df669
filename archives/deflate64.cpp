// Deflate64 (ZIP method 9): deflate with a 64K window, length code 285
// standing for 3 + 16 extra bits, and distance codes 30 and 31 (32769 and
// 49153, 14 extra bits each) in use.
#include <algorithm>
#include <array>
#include <vector>

#include "archives/bit_input.h"
#include "archives/code_table.h"
#include "archives/zip_legacy.h"

namespace mview::archives {

namespace {

// Must stay a power of two, since positions are wrapped with the mask kWindow - 1: position 65536
// lands in slot 0 again.
constexpr size_t kWindow = 1 << 16;

// Indexed by symbol - 257, with the extra bits added to the base. Symbol 266 is index 9: base 13
// and one extra bit, so length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The farthest distance is 49153 + 16383 = 65536, exactly kWindow, so a match never reaches behind
// what the window still holds.
constexpr uint32_t kDistanceBase[32] = {1,     2,     3,     4,     5,     7,     9,    13,
                                        17,    25,    33,    49,    65,    97,    129,  193,
                                        257,   385,   513,   769,   1025,  1537,  2049, 3073,
                                        4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order the code length code's lengths are stored in.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Decodes on demand: Produce runs a state machine over the blocks, and everything needed to resume
// in the middle of a block or match lives in the fields. Each output byte also goes into window_,
// where later matches find it.
class Deflate64Decoder final : public StreamDecoder {
 public:
  Deflate64Decoder(std::unique_ptr<ByteSource> packed, uint64_t size)
      : StreamDecoder(std::move(packed), size), bits_(feed_), window_(kWindow) {}

 private:
  // A match in progress is no state of its own: a nonzero copy_left_ marks it, and it is served
  // before the state is looked at.
  enum class State { kHeader, kStored, kCoded, kDone };

  // Returns the bytes written even when a fault stops it, so output decoded before the fault is
  // still counted.
  size_t Produce(uint8_t* out, size_t room) override {
    size_t n = 0;
    while (n < room) {
      // A match can be 65538 bytes long, more than room may allow. The rest stays in copy_left_
      // for the next call, and the loop relies on CopyMatch to lower it.
      if (copy_left_ > 0) {
        n += CopyMatch(window_.data(), (kWindow - 1), distance_, pos_, copy_left_, out + n, room - n);
        continue;
      }
      switch (state_) {
        case State::kHeader:
          // last_ was set by the header of the block just finished, so it takes effect only once
          // that block is used up and more output is wanted.
          if (last_) {
            // The declared size is not reached, yet the stream has ended.
            FailDamaged();
            return n;
          }
          if (!Header()) return n;
          break;
        case State::kStored:
          if (stored_left_ == 0) {
            state_ = State::kHeader;
            break;
          }
          {
            uint32_t b = bits_.Get(8);
            // Checked before the byte is stored, so nothing read past the end of the input reaches
            // the window or the output.
            if (bits_.Overrun()) return Fault(n);
            window_[pos_++ & (kWindow - 1)] = static_cast<uint8_t>(b);
            out[n++] = static_cast<uint8_t>(b);
            --stored_left_;
          }
          break;
        case State::kCoded:
          if (!Symbol(out, n)) return n;
          break;
        case State::kDone:
          FailDamaged();
          return n;
      }
    }
    return n;
  }

  // One literal, one match or the block's end: false after a fault.
  bool Symbol(uint8_t* out, size_t& n) {
    int symbol = DecodeSymbol(literals_, bits_);
    // The comma operator drops the count Fault returns; Produce returns its own n.
    if (symbol < 0) return Fault(n), false;
    if (symbol < 256) {
      if (bits_.Overrun()) return Fault(n), false;
      window_[pos_++ & (kWindow - 1)] = static_cast<uint8_t>(symbol);
      out[n++] = static_cast<uint8_t>(symbol);
      return true;
    }
    if (symbol == 256) {
      state_ = State::kHeader;
      return !bits_.Overrun() || (Fault(n), false);
    }
    // The fixed code also assigns codes to 286 and 287, which have no entry in the length tables.
    if (symbol > 285) return FailDamaged(), false;
    int l = symbol - 257;
    // The bit order is fixed by the format: length code, its extra bits, distance code, its extra
    // bits. Symbol 285 with extra bits worth 10 gives length 13.
    size_t length = kLengthBase[l] + bits_.Get(kLengthExtra[l]);
    int d = DecodeSymbol(distances_, bits_);
    if (d < 0) return Fault(n), false;
    size_t distance = kDistanceBase[d] + bits_.Get(kDistanceExtra[d]);
    // One check covers all the extra bits read above, before the match is accepted.
    if (bits_.Overrun()) return Fault(n), false;
    if (distance > pos_) return FailDamaged(), false;  // before the start
    // Nothing is copied here; Produce does that on its next pass.
    distance_ = distance;
    copy_left_ = length;
    return true;
  }

  // Reads a block's three header bits and prepares the state for its body. Type 3 falls through to
  // the failure at the end.
  bool Header() {
    last_ = bits_.Get(1) == 1;
    uint32_t type = bits_.Get(2);
    if (bits_.Overrun()) return Fault(0), false;
    if (type == 0) {
      bits_.AlignToByte();
      // The declarators are evaluated left to right, so the length is read before its complement.
      // A length of 0x0005 must be followed by 0xFFFA.
      uint32_t len = bits_.Get(16), nlen = bits_.Get(16);
      if (bits_.Overrun()) return Fault(0), false;
      if ((len ^ 0xFFFF) != nlen) return FailDamaged(), false;
      stored_left_ = len;
      state_ = State::kStored;
      return true;
    }
    if (type == 1) {
      // The fixed codes: 288 literal and length entries, then 32 distance entries of 5 bits each,
      // in one array.
      std::array<uint8_t, 320> lengths{};
      for (int i = 0; i < 144; ++i) lengths[i] = 8;
      for (int i = 144; i < 256; ++i) lengths[i] = 9;
      for (int i = 256; i < 280; ++i) lengths[i] = 7;
      for (int i = 280; i < 288; ++i) lengths[i] = 8;
      for (int i = 288; i < 320; ++i) lengths[i] = 5;
      literals_.BuildCanonical(lengths.data(), 288, BitOrder::kLowFirst);
      distances_.BuildCanonical(lengths.data() + 288, 32, BitOrder::kLowFirst);
      state_ = State::kCoded;
      return true;
    }
    if (type == 2 && Dynamic()) {
      state_ = State::kCoded;
      return true;
    }
    return FailDamaged(), false;
  }

  // Reads a block's own code tables, themselves packed with a small code of 19 symbols. False
  // means the tables are unusable.
  bool Dynamic() {
    int literal_count = static_cast<int>(bits_.Get(5)) + 257;
    int distance_count = static_cast<int>(bits_.Get(5)) + 1;
    int code_count = static_cast<int>(bits_.Get(4)) + 4;
    std::array<uint8_t, 19> code_lengths{};
    // Lengths not sent stay 0, meaning no code. With the smallest count, 4, only symbols 16, 17,
    // 18 and 0 can have one.
    for (int i = 0; i < code_count; ++i) code_lengths[kLengthOrder[i]] = static_cast<uint8_t>(bits_.Get(3));
    // Five bits could give 288, but only symbols up to 285 have a meaning. All 32 distance codes
    // are allowed, so at most 318 lengths follow.
    if (bits_.Overrun() || literal_count > 286) return false;
    CodeTable codes;
    if (!codes.BuildCanonical(code_lengths.data(), 19, BitOrder::kLowFirst)) return false;
    std::array<uint8_t, 320> lengths{};
    int total = literal_count + distance_count;
    // Literal and distance lengths form one run, so a repeat may cross from the first table into
    // the second.
    for (int i = 0; i < total;) {
      int c = DecodeSymbol(codes, bits_);
      if (c < 0 || bits_.Overrun()) return false;
      if (c < 16) {
        lengths[i++] = static_cast<uint8_t>(c);
        continue;
      }
      int repeat;
      uint8_t value = 0;
      // 16 repeats the previous length 3 to 6 times, so it cannot come first; 17 gives 3 to 10
      // zeros and 18 gives 11 to 138. For example, 17 with extra bits worth 2 writes 5 zeros.
      if (c == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + static_cast<int>(bits_.Get(2));
      } else if (c == 17) {
        repeat = 3 + static_cast<int>(bits_.Get(3));
      } else {
        repeat = 11 + static_cast<int>(bits_.Get(7));
      }
      if (i + repeat > total) return false;
      while (repeat-- > 0) lengths[i++] = value;
    }
    // Without a code for 256 the block could never end.
    if (bits_.Overrun() || lengths[256] == 0) return false;
    return literals_.BuildCanonical(lengths.data(), static_cast<size_t>(literal_count),
                                    BitOrder::kLowFirst) &&
           distances_.BuildCanonical(lengths.data() + literal_count,
                                     static_cast<size_t>(distance_count), BitOrder::kLowFirst);
  }

  // Overrun is tested first, because a bad code may merely be the result of input that ran out.
  // Only a bad code within the input counts as damage.
  size_t Fault(size_t n) {
    if (bits_.Overrun()) Fail();
    else FailDamaged();
    return n;
  }

  LsbBits bits_;
  std::vector<uint8_t> window_;
  State state_ = State::kHeader;
  bool last_ = false;
  CodeTable literals_, distances_;
  size_t stored_left_ = 0;
  // Counts all bytes put out and is masked only when indexing, so it can also tell whether a
  // distance reaches before the start.
  size_t pos_ = 0;
  size_t distance_ = 0;
  size_t copy_left_ = 0;
};

}  // namespace

// Takes ownership of packed; size is the declared unpacked size, handed to the base class.
std::unique_ptr<ByteSource> NewDeflate64Decoder(std::unique_ptr<ByteSource> packed,
                                                uint64_t size) {
  return std::make_unique<Deflate64Decoder>(std::move(packed), size);
}

}  // namespace mview::archives

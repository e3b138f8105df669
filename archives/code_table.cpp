/*
 * Fills the lookup table that decodes a prefix code in one step. BuildCanonical() works out the
 * code values from the lengths and passes them to Build(), which copies a symbol's entry into
 * every slot whose index begins with its code. An entry is nonzero because its length is, so a
 * zero slot means no code and a nonzero one exposes an overlap.
 */
#include "archives/code_table.h"

namespace mview::archives {

namespace {

uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

}  // namespace

bool CodeTable::Build(const uint16_t* codes, const uint8_t* lengths, size_t count,
                      BitOrder order) {
  int bits = 0;
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > kMaxBits) return false;
    if (lengths[i] > bits) bits = lengths[i];
  }
  bits_ = bits;
  table_.assign(size_t{1} << bits, 0);
  for (size_t i = 0; i < count; ++i) {
    int len = lengths[i];
    if (len == 0) continue;
    uint32_t code = codes[i] & ((1u << len) - 1);
    uint32_t entry = static_cast<uint32_t>(i) << 5 | static_cast<uint32_t>(len);
    if (order == BitOrder::kLowFirst) {
      // The code's first bit is the lowest of the peeked bits; the bits
      // after it are anything.
      uint32_t first = Reverse(code, len);
      // With bits 3, the code 10 of length 2 reverses to 01 and fills slots 1 and 5; highest first
      // it fills slots 4 and 5.
      for (uint32_t rest = 0; rest < (1u << (bits - len)); ++rest) {
        uint32_t& slot = table_[first | rest << len];
        if (slot != 0) return false;
        slot = entry;
      }
    } else {
      uint32_t first = code << (bits - len);
      for (uint32_t rest = 0; rest < (1u << (bits - len)); ++rest) {
        uint32_t& slot = table_[first | rest];
        if (slot != 0) return false;
        slot = entry;
      }
    }
  }
  return true;
}

bool CodeTable::BuildCanonical(const uint8_t* lengths, size_t count, BitOrder order) {
  unsigned per_length[kMaxBits + 1] = {};
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > kMaxBits) return false;
    ++per_length[lengths[i]];
  }
  // Symbols without a code are counted under length 0 and must not shift the first code of length
  // 1.
  per_length[0] = 0;
  // Kraft: no more codes of each length than the shorter ones leave room for.
  uint32_t next[kMaxBits + 1] = {};
  uint32_t code = 0;
  int32_t left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - static_cast<int32_t>(per_length[len]);
    if (left < 0) return false;
    // Lengths 2, 1, 3, 3 give the first codes 0, 10 and 110 for lengths 1 to 3, so the symbols get
    // 10, 0, 110 and 111.
    code = (code + per_length[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint16_t> codes(count);
  for (size_t i = 0; i < count; ++i)
    if (lengths[i] != 0) codes[i] = static_cast<uint16_t>(next[lengths[i]]++);
  return Build(codes.data(), lengths, count, order);
}

}  // namespace mview::archives

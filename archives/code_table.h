// Prefix codes read through one table lookup: the Huffman codes of deflate
// and of the LZH family, the Shannon-Fano trees of implode.
//
// The table is indexed by the next `bits()` bits of the stream as the bit
// reader peeks them (lowest first or highest first), so one Peek, one
// lookup and one Drop decode a symbol. Codes are at most 16 bits long.
#ifndef MVIEW_ARCHIVES_CODE_TABLE_H_
#define MVIEW_ARCHIVES_CODE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mview::archives {

enum class BitOrder : uint8_t { kLowFirst, kHighFirst };

class CodeTable {
 public:
  static constexpr int kMaxBits = 16;

  /// Codes given as values: symbol i is the `lengths[i]` low bits of
  /// `codes[i]`, its first bit in the stream being the highest of them
  /// (length 0: no code). False when a length exceeds kMaxBits or two codes
  /// overlap (one a prefix of another).
  bool Build(const uint16_t* codes, const uint8_t* lengths, size_t count, BitOrder order);

  /// Canonical codes from the lengths alone (deflate, LZH): shorter codes
  /// first, equal lengths in symbol order. False when the lengths ask for
  /// more codes than there are; an incomplete set is kept, its missing
  /// codes decoding as invalid.
  bool BuildCanonical(const uint8_t* lengths, size_t count, BitOrder order);

  int bits() const { return bits_; }

  /// The symbol whose code begins `peeked` (the next bits() bits), with its
  /// length; length 0 when no code begins so.
  struct Hit {
    uint16_t symbol;
    uint8_t length;
  };
  Hit Look(uint32_t peeked) const {
    uint32_t e = table_[peeked];
    return {static_cast<uint16_t>(e >> 5), static_cast<uint8_t>(e & 31)};
  }

 private:
  std::vector<uint32_t> table_;
  int bits_ = 0;
};

/// Decodes one symbol: -1 when the bits begin no code.
template <class Bits>
inline int DecodeSymbol(const CodeTable& table, Bits& bits) {
  CodeTable::Hit hit = table.Look(bits.Peek(table.bits()));
  if (hit.length == 0) return -1;
  bits.Drop(hit.length);
  return hit.symbol;
}

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_CODE_TABLE_H_

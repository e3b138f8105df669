// The methods of ARJ, ARC/PAK and ZOO, written from the formats' own
// documents. Each is a source of decoded bytes over the source of the
// stored bytes. A stage whose size is declared (`size`) stops there, and a
// stream that is cut or cannot be decoded ends in kDamaged after the bytes
// decoded before the fault; a first stage of two (an LZW or squeezed stream
// whose runs are then expanded) ends where its own stream ends, and the
// second stage checks the declared size. The caller checks the CRC.
#ifndef MVIEW_ARCHIVES_LEGACY_METHODS_H_
#define MVIEW_ARCHIVES_LEGACY_METHODS_H_

#include <cstdint>
#include <memory>

#include "files/byte_source.h"

namespace mview::archives {

/// The static-Huffman LZ of LZH's lh5-lh7, ZOO's method 2 and ARJ's
/// methods 1-3: blocks of a code-length tree, a literal-and-length tree and
/// a position tree, highest bit first.
struct LzhStatic {
  int window_bits;     ///< 13 (lh5), 15 (lh6), 16 (lh7, ARJ)
  int position_codes;  ///< NP: 14, 16, 17
  int position_bits;   ///< bits of the position tree's count: 4 or 5
  uint32_t farthest;   ///< the longest distance the format allows
  uint8_t fill;        ///< the dictionary before the start
};
inline constexpr LzhStatic kLh4{12, 14, 4, 1u << 12, ' '};
inline constexpr LzhStatic kLh5{13, 14, 4, 1u << 13, ' '};
inline constexpr LzhStatic kLh6{15, 16, 5, 1u << 15, ' '};
inline constexpr LzhStatic kLh7{16, 17, 5, 1u << 16, ' '};
inline constexpr LzhStatic kArjMethod1To3{16, 17, 5, 26624, 0};

std::unique_ptr<ByteSource> NewLzhStaticDecoder(std::unique_ptr<ByteSource> packed, uint64_t size,
                                                const LzhStatic& format);

/// ARJ's method 4: lengths and distances in unary-prefixed widths.
std::unique_ptr<ByteSource> NewArjFastDecoder(std::unique_ptr<ByteSource> packed, uint64_t size);

/// LZW with codes from 9 bits up to `max_bits`, lowest bit first; code 256
/// clears the table.
struct LzwFormat {
  int max_bits;
  /// Codes are read in groups of eight, and a clear or a wider code drops
  /// the rest of the group (ARC's crunch 8 and squash 9).
  bool grouped;
  /// Code 257 ends the stream and new strings start at 258 (ZOO); else
  /// they start at 257.
  bool end_code;
};
inline constexpr LzwFormat kArcCrunch{12, true, false};
inline constexpr LzwFormat kArcSquash{13, true, false};
inline constexpr LzwFormat kZooLzw{13, false, true};

/// The first stage: ends where the codes end (or at the end code).
std::unique_ptr<ByteSource> NewLzwDecoder(std::unique_ptr<ByteSource> packed,
                                          const LzwFormat& format);

/// ARC's squeeze, the first stage: a stored Huffman tree, then codes
/// lowest bit first, ending at the tree's end symbol.
std::unique_ptr<ByteSource> NewSqueezeDecoder(std::unique_ptr<ByteSource> packed);

/// ARC's runs: 144 N repeats the byte before N - 1 more times, 144 0 is 144.
std::unique_ptr<ByteSource> NewRunsDecoder(std::unique_ptr<ByteSource> packed, uint64_t size);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_LEGACY_METHODS_H_

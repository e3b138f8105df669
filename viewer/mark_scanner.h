// What each byte of a marked-up file does, 64 bytes at a time: the first
// stage of the display's run-on drawing. The file marks what is its own
// when it reads a buffer (line-end bytes, the LF of each CR LF, and the
// bytes of the two sets below); from those marks the scanner derives, for
// one word of 64 bytes, a mask for each thing a byte can be, and carries
// from one word to the next what the next word needs of it.
//
// Masks below are drawn under a sample word, one character a byte, bit 0
// leftmost: '1' marks a set bit. In samples, E is byte 3, B byte 7, K byte
// 8, C byte 2, '<' CR and '/' LF.
#ifndef MVIEW_VIEWER_MARK_SCANNER_H_
#define MVIEW_VIEWER_MARK_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "files/byte_set.h"
#include "viewer/markup.h"

namespace mview {

/// One word of a file as its reader marked it. Bits are bytes of the word;
/// only bits of `present` (one run of them, not empty) are looked at, and
/// the masks of the others are left clear.
struct MarkedWord {
  const uint8_t* bytes;  // the word's 64 bytes, all of them readable
  uint64_t present;
  uint64_t breaks;       // CR and LF
  uint64_t lf_of_crlf;   // the LF of each CR LF
  uint64_t first;        // bytes of kRunEnds: its file ReadsMarkedSets() (markup.h)
  uint64_t second;       // bytes of kEscapesAndCentres
};

/// What a word hands to the next: where the next byte stands in its line.
struct ScanCarry {
  bool start_next = true;   // a line end came last: the next byte starts a line
  bool code_next = false;   // an escape came last: the next byte is its code character
  uint16_t in_line = 0;     // bytes of the line before the next one, up to kLongestLine
};

/// One word's bytes by what they do. Sample: a line "CaEE" ending in CR LF,
/// a line "EEE1KbxB" ending in LF:
///
///   bytes       CaEE</EEE1KbxB/
///   breaks      000011000000001   CR and LF: never drawn
///   ends        000010000000001   each ends a line (not the LF of a CR LF)
///   starts      100000100000000   each line's first byte
///   escapes     001000101000000   colour escapes
///   codes       000100010100000   their code characters, whatever they are
///   centres     100000000000000   centre marks: byte 2 first in a line
///   bells       000000000000010
///   backspaces  000000000010000
///   drawn       010000000001100   characters drawn at the cursor
///
/// `past` marks bytes of a line past its kLongestLine-th, which are not
/// shown (nor is any of them an escape or a code character). An empty line
/// starts at its end. An escape last in its line (before its end or its
/// cut) has no code character, and the line shows nothing after it.
struct WordMasks {
  uint64_t breaks;
  uint64_t ends;
  uint64_t starts;
  uint64_t past;
  uint64_t escapes;
  uint64_t codes;
  uint64_t centres;
  uint64_t bells;
  uint64_t backspaces;
  uint64_t drawn;
};

/// The masks of one word, and `carry` moved on past it. Inline, for the
/// forms of the loops that call it.
[[gnu::always_inline]] inline WordMasks ScanWord(const MarkedWord& word, ScanCarry& carry);

/// ScanWord() for a word that asks for no more than counting: how many of
/// its bytes are drawn, and `carry` moved on past it, for a word without
/// bells and backspaces, without an escape whose code character is an
/// escape, and without bytes past a line's kLongestLine-th. Gives false, and
/// leaves `carry` as it was, for any other word.
[[gnu::always_inline]] inline bool CountPlainWord(const MarkedWord& word, ScanCarry& carry,
                                                  int& drawn);

/// What the bytes of a word not yet scanned draw, if the word is plain: the
/// word-level statement of the escape rule, for counts that take words apart
/// (each from its own marks and the last bits of the word before's). `Bits`
/// is a 64-bit mask or a vector of them, a word to each lane. From a word's
/// line ends `b`, the LF of each CR LF, its bytes of the first set `f` and
/// of the second `s`, and what reaches into it from the word before at its
/// first byte's bit (`end_before` if a line end came last, `three_before` if
/// a 3 did): the bytes it does not draw (line ends, escapes, their code
/// characters, which are the bytes after each 3 unless a line end, and
/// centre marks, a 2 first in its line), and bits of `not_plain` for what
/// the rule does not cover: a bell or a backspace, or a 3 after a 3 (whose
/// code character is an escape), for which ScanWord() is wanted. Sample, a
/// line end before it (E byte 3, C byte 2, '<' CR, '/' LF):
///
///   bytes      aE1</CbE2
///   codes      001000001      f << 1 | three_before
///   starts     100001000      (b << 1 | end_before), less the LF of a CR LF
///   not drawn  011111011      b | f | codes | (starts & s & ~f)
///
/// A line cut at its kLongestLine-th byte is the caller's to rule out.
/// Tested with ScanWord() against ClassifyPlainly().
template <typename Bits>
struct PlainWordBits {
  Bits not_drawn;
  Bits not_plain;
};
template <typename Bits>
// The arguments by reference: a vector passed by value into a function not
// built for its instructions changes the calling convention (clang refuses).
[[gnu::always_inline]] inline PlainWordBits<Bits> NotDrawnIfPlain(const Bits& b,
                                                                  const Bits& lf_of_crlf,
                                                                  const Bits& f, const Bits& s,
                                                                  const Bits& end_before,
                                                                  const Bits& three_before) {
  const Bits codes = f << 1 | three_before;
  const Bits line_starts = (b << 1 | end_before) & ~lf_of_crlf;
  return {b | f | codes | (line_starts & s & ~f), (f & ~s) | (f & codes)};
}

/// What one byte does, for the plain classifier below.
enum class ByteRole : uint8_t {
  kLineEnd,    // CR or LF alone, or the CR of a CR LF
  kLfOfCrLf,
  kPast,       // beyond the line's kLongestLine-th byte
  kEscape,
  kCode,
  kCentre,
  kRinging,
  kBackingUp,
  kDrawn,
};

/// What each byte of `bytes` does, one at a time as the format's rules say,
/// from a line's start on: the plain form ScanWord() must equal.
std::vector<ByteRole> ClassifyPlainly(std::span<const uint8_t> bytes);

/// `mask` under `bytes` (64 of them from the word's start) as the samples
/// above show it, for messages.
std::string MaskDiagram(const char* name, uint64_t mask);
std::string BytesDiagram(const uint8_t* bytes, uint64_t present);

}  // namespace mview

#include "viewer/mark_scanner_inl.h"

#endif  // MVIEW_VIEWER_MARK_SCANNER_H_

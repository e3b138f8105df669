// A file of UTF-8 text read a character a byte, for --codepage utf-8: each
// character past ASCII becomes the byte its file's own page gives it
// (CodePage::ForUtf8()), so that every format counts and draws characters
// as it counts and draws bytes. ASCII stays itself: bytes 2, 3, 26, CR, LF
// and the rest act as the format makes them act, while a character that
// CP437 draws with a control byte's glyph (♥, ♪, ←) comes as a byte of
// the page, only ever a glyph. A byte that begins no character, or a
// character cut short by the end, is the page's byte for none (■).
//
// A page has 126 bytes for characters. One whose reader writes each line
// as text once it has it (CodePage::frees_at_reads(), pipe mode's lines)
// has them freed at each read but for the bytes of the line still open:
// the file's reader (files/text_file.h) reads only once it has handed out
// every line it holds whole, and each of those has been written. A read
// that finds no byte free ends there, to be read on once they are; a line
// that holds every byte itself gets none for its next character, and the
// characters past a line's 255th (never shown) get none at all. A page
// freed by its reader instead (CodePage::freed_by_reader(), plain text's
// rows into a pipe) is freed by the reader before each read; a read that
// finds no byte free ends there in the same way.
#ifndef MVIEW_VIEWER_UTF8_SOURCE_H_
#define MVIEW_VIEWER_UTF8_SOURCE_H_

#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>

#include "console/code_page.h"
#include "files/byte_source.h"

namespace mview {

class Utf8Source final : public ByteSource {
 public:
  /// The characters of the first `text_size` bytes of `source` (the text
  /// before its SAUCE record) on `page`, which the source outlives.
  Utf8Source(std::unique_ptr<ByteSource> source, CodePage& page,
             uint64_t text_size = std::numeric_limits<uint64_t>::max());

  SourceResult Read(uint8_t* into, size_t size) override;

 private:
  static constexpr size_t kBlock = 16 * 1024;

  std::unique_ptr<ByteSource> source_;
  CodePage& page_;
  uint64_t left_;
  uint8_t in_[kBlock + 4];
  size_t pending_ = 0;  // bytes read and not yet handed out, at in_
  // The line handed out last and not ended yet: its length and the
  // page's bytes it holds.
  size_t line_length_ = 0;
  std::bitset<128> line_bytes_;
  bool ended_ = false;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_UTF8_SOURCE_H_

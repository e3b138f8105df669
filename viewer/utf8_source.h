// A file of UTF-8 text read a character a byte, for --codepage utf-8: each
// character past ASCII becomes the byte its file's own page gives it
// (CodePage::ForUtf8()), so that every format counts and draws characters
// as it counts and draws bytes. ASCII stays itself: bytes 2, 3, 26, CR, LF
// and the rest act as the format makes them act, while a character that
// CP437 draws with a control byte's glyph (♥, ♪, ←) comes as a byte of
// the page, only ever a glyph. A byte that begins no character, or a
// character cut short by the end, is the page's byte for none (■).
#ifndef MVIEW_VIEWER_UTF8_SOURCE_H_
#define MVIEW_VIEWER_UTF8_SOURCE_H_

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
  bool ended_ = false;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_UTF8_SOURCE_H_

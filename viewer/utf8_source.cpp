#include "viewer/utf8_source.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"
#include "viewer/markup.h"

namespace mview {

Utf8Source::Utf8Source(std::unique_ptr<ByteSource> source, CodePage& page, uint64_t text_size)
    : source_(std::move(source)), page_(page), left_(text_size) {}

SourceResult Utf8Source::Read(uint8_t* into, size_t size) {
  const bool frees = page_.frees_at_reads();
  // Everything handed out before has been written as text, but for the
  // line still open, which its reader holds.
  if (frees) page_.FreeAllBut(line_bytes_);
  // Either way the bytes are freed before the next read.
  const bool freed = frees || page_.freed_by_reader();
  for (;;) {
    // The characters at hand, at most `size`; a cut one waits for its
    // rest, or at the end is one of none.
    size_t i = 0, out = 0;
    while (i < pending_ && out < size) {
      const Utf8Char c = DecodeUtf8(in_ + i, pending_ - i);
      if (c.kind == Utf8Char::kCut && !ended_) break;
      uint8_t byte = CodePage::kNoCharacter;
      if (c.kind == Utf8Char::kChar && c.code_point < 0x80) {
        byte = static_cast<uint8_t>(c.code_point);
      } else if (c.kind == Utf8Char::kChar && !(frees && line_length_ >= kLongestLine)) {
        // (Past a line's 255th character nothing is shown: no byte held.)
        const std::optional<uint8_t> given = page_.ByteFor(c.code_point);
        // Every byte held: what is handed out is drawn and written before
        // the next read frees them; only a line that holds them all itself
        // gets none.
        if (!given && freed && out > 0) break;
        if (given) byte = *given;
      }
      into[out++] = byte;
      if (byte == '\r' || byte == '\n') {
        line_bytes_.reset();
        line_length_ = 0;
      } else {
        ++line_length_;
        if (byte > CodePage::kNoCharacter) line_bytes_.set(byte - 128);
      }
      i += c.length;
    }
    pending_ -= i;
    std::memmove(in_, in_ + i, pending_);
    if (out > 0) return {SourceRead::kData, out};
    if (ended_) return {SourceRead::kEnd};
    // Nothing at hand but the start of a character: read on.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, left_));
    const SourceResult r =
        want == 0 ? SourceResult{SourceRead::kEnd} : source_->Read(in_ + pending_, want);
    if (r.what == SourceRead::kEnd) {
      ended_ = true;
    } else if (r.what != SourceRead::kData) {
      return r;
    } else {
      left_ -= r.size;
      pending_ += r.size;
    }
  }
}

}  // namespace mview

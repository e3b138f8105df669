#include "viewer/utf8_source.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"

namespace mview {

Utf8Source::Utf8Source(std::unique_ptr<ByteSource> source, CodePage& page, uint64_t text_size)
    : source_(std::move(source)), page_(page), left_(text_size) {}

SourceResult Utf8Source::Read(uint8_t* into, size_t size) {
  for (;;) {
    // The characters at hand, at most `size`; a cut one waits for its
    // rest, or at the end is one of none.
    size_t i = 0, out = 0;
    while (i < pending_ && out < size) {
      const Utf8Char c = DecodeUtf8(in_ + i, pending_ - i);
      if (c.kind == Utf8Char::kCut && !ended_) break;
      if (c.kind != Utf8Char::kChar) {
        into[out++] = CodePage::kNoCharacter;
      } else {
        into[out++] = c.code_point < 0x80 ? static_cast<uint8_t>(c.code_point)
                                          : page_.ByteFor(c.code_point);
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

/*
 * Refills the byte buffer behind the bit readers and turns a decoder's Produce() calls into Read()
 * results. Fill() runs when the buffer is used up, and once it has set ended_ the source is not
 * read again. Read() hands out what Produce() made first and reports a recorded failure at the
 * next call.
 */
#include "archives/bit_input.h"

#include <algorithm>

namespace mview::archives {

namespace {
constexpr size_t kFeedBlock = 64 * 1024;
}

ByteFeed::ByteFeed(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buf_(new uint8_t[kFeedBlock]) {}

bool ByteFeed::Fill() {
  // A source of stored bytes is a file or memory: kNotYet (a signal) is
  // simply read again, a bounded number of times.
  for (int tries = 0; !ended_ && tries < 1000; ++tries) {
    SourceResult r = source_->Read(buf_.get(), kFeedBlock);
    switch (r.what) {
      case SourceRead::kData:
        pos_ = 0;
        len_ = r.size;
        return true;
      case SourceRead::kNotYet:
        continue;
      case SourceRead::kEnd:
        break;
      default:
        failure_ = r.what;
        error_ = r.error;
        break;
    }
    ended_ = true;
  }
  ended_ = true;
  pos_ = len_ = 0;
  return false;
}

SourceResult StreamDecoder::Read(uint8_t* into, size_t size) {
  if (ended_) return {SourceRead::kEnd};
  if (failed()) {
    ended_ = true;
    if (failure_ == SourceRead::kEnd && size_ != kUndeclared && done_ != size_)
      return {SourceRead::kDamaged};
    return {failure_, 0, failure_ == SourceRead::kReadError ? feed_.error() : 0};
  }
  if (done_ == size_ || size == 0) {
    if (done_ == size_) ended_ = true;
    return {SourceRead::kEnd};
  }
  size_t room = static_cast<size_t>(std::min<uint64_t>(size, size_ - done_));
  size_t n = Produce(into, room);
  done_ += n;
  if (n > 0) return {SourceRead::kData, n};
  // No bytes and no recorded failure would break Produce()'s promise. Marking the stream damaged
  // makes the repeated Read() end in the failed() branch, so it recurses only once.
  if (!failed()) FailDamaged();
  return Read(into, size);
}

}  // namespace mview::archives

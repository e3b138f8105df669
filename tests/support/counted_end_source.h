// A source of bytes in memory that counts how often it is read from its
// end: for tests that a record already found is not looked for again.
#ifndef MVIEW_TESTS_SUPPORT_COUNTED_END_SOURCE_H_
#define MVIEW_TESTS_SUPPORT_COUNTED_END_SOURCE_H_

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "files/byte_source.h"

namespace mview {

class CountedEndSource : public ByteSource {
 public:
  CountedEndSource(std::string bytes, int* reads_at) : bytes_(std::move(bytes)), reads_at_(reads_at) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - at_);
    if (n == 0) return {SourceRead::kEnd};
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return {SourceRead::kData, n};
  }
  std::optional<uint64_t> Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    ++*reads_at_;
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    std::memcpy(into, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::string bytes_;
  int* reads_at_;
  size_t at_ = 0;
};

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_COUNTED_END_SOURCE_H_

// What the fuzz targets of archives/ share: a source over the fuzzer's
// bytes, a drain that checks a source's promises, and the walk of a
// container's entries. A broken promise aborts, which the fuzzer reports.
#ifndef MVIEW_TESTS_FUZZ_FUZZ_ARCHIVE_H_
#define MVIEW_TESTS_FUZZ_FUZZ_ARCHIVE_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archives/archive.h"

namespace mview::fuzz {

class BytesSource final : public ByteSource {
 public:
  BytesSource(const uint8_t* data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece == 0 ? 1 : piece) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    if (at_ == size_) return {SourceRead::kEnd};
    size_t n = std::min({size, piece_, size_ - at_});
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return {SourceRead::kData, n};
  }

 private:
  const uint8_t* data_;
  size_t size_, piece_;
  size_t at_ = 0;
};

inline std::unique_ptr<ByteSource> Bytes(const uint8_t* data, size_t size, size_t piece) {
  return std::make_unique<BytesSource>(data, size, piece);
}

/// Reads `source` to its end, its failure or `limit` bytes: never more
/// than `declared` bytes, and after the end or a failure only kEnd.
inline void DrainChecked(ByteSource& source, uint64_t declared, uint64_t limit, size_t piece) {
  static uint8_t buffer[1 << 16];
  piece = std::clamp<size_t>(piece, 1, sizeof buffer);
  uint64_t total = 0;
  for (int not_yet = 0;;) {
    SourceResult r = source.Read(buffer, piece);
    if (r.what == SourceRead::kData) {
      if (r.size == 0 || r.size > piece) std::abort();
      total += r.size;
      if (total > declared) std::abort();
      if (total >= limit) return;
      continue;
    }
    if (r.what == SourceRead::kNotYet) {
      if (++not_yet > 100) std::abort();
      continue;
    }
    if (source.Read(buffer, piece).what != SourceRead::kEnd) std::abort();
    return;
  }
}

/// Opens `data` as `kind` and reads every entry (up to a bound of entries
/// and of bytes each).
inline void WalkContainer(const archives::ContainerKind& kind, const uint8_t* data, size_t size) {
  std::string copy(reinterpret_cast<const char*>(data), size);
  auto bytes = archives::NewMemoryBytes(copy);
  std::span<const uint8_t> all(data, size);
  archives::Probe probe{all.first(std::min(size, archives::kProbeHeadSize)),
                        all.last(std::min(size, archives::kProbeTailSize)), size, bytes.get()};
  bool recognised = kind.recognise(probe);
  archives::Refusal refusal;
  auto container = kind.open(*bytes, refusal);
  if (!container) return;
  archives::Entry entry;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      SourceResult r = container->Next(entry);
      if (r.what != SourceRead::kData) break;
      if (entry.flags & archives::entry_flag::kDirectory) continue;
      archives::OpenedEntry opened = container->Open(entry);
      if (opened.source) {
        // A stored entry is read from its end first, as its SAUCE record is.
        if (std::optional<uint64_t> n = opened.source->Size(); n && *n > 0) {
          uint8_t end[256];
          const size_t tail = static_cast<size_t>(std::min<uint64_t>(*n, sizeof end));
          (void)opened.source->ReadAt(*n - tail, end, tail);
        }
        uint64_t declared = entry.size.value_or(~uint64_t{0});
        DrainChecked(*opened.source, declared, 1 << 20, 1 + (i * 977) % 9000);
      }
    }
    if (!recognised || !container->Rewind()) break;
  }
}

}  // namespace mview::fuzz

#endif  // MVIEW_TESTS_FUZZ_FUZZ_ARCHIVE_H_

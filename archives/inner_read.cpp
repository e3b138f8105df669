#include "archives/inner_read.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace mview::archives {

namespace {

// Reads on from `source` onto `data` until it ends (true), or until `data`
// holds `stop` bytes or more (false, no refusal); false with `refusal` set
// when the read fails or passes kMaxInnerArchiveSize.
// `expected`, the size the entry declares, keeps the buffer of a small
// entry small: a walk peeks at every entry it hands out.
bool ReadOn(ByteSource& source, std::string& data, size_t stop, Refusal& refusal,
            std::optional<uint64_t> expected = std::nullopt) {
  size_t buffer_size = 64 * 1024;
  if (expected && *expected < buffer_size) buffer_size = static_cast<size_t>(*expected) + 1;
  std::vector<uint8_t> buffer(buffer_size);
  while (data.size() < stop) {
    SourceResult r = source.Read(buffer.data(), buffer.size());
    if (r.what == SourceRead::kEnd) return true;
    if (r.what == SourceRead::kNotYet) continue;
    if (r.what != SourceRead::kData) {
      refusal = {r.what == SourceRead::kReadError   ? RefusalKind::kReadError
                 : r.what == SourceRead::kEncrypted ? RefusalKind::kEncrypted
                                                    : RefusalKind::kDamaged,
                 "", r.error};
      return false;
    }
    if (data.size() + r.size > kMaxInnerArchiveSize) {
      refusal = {RefusalKind::kTooLarge, "", 0};
      return false;
    }
    data.append(reinterpret_cast<const char*>(buffer.data()), r.size);
  }
  return false;
}

// Whether `entry` declares more than an inner archive may hold (`refusal`
// then says so).
bool TooLarge(const Entry& entry, Refusal& refusal) {
  if (!entry.size || *entry.size <= kMaxInnerArchiveSize) return false;
  refusal = {RefusalKind::kTooLarge, "", 0};
  return true;
}

}  // namespace

// The kind the bytes show, from their first and last bytes.
const ContainerKind* ProbeKind(ArchiveBytes& bytes) {
  const uint64_t size = bytes.Size();
  if (size == 0) return nullptr;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kProbeHeadSize)));
  if (!bytes.ReadAt(0, head.data(), head.size())) return nullptr;
  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(size, kProbeTailSize));
  std::vector<uint8_t> tail;
  if (tail_size <= head.size() && size == head.size()) {
    tail.assign(head.end() - static_cast<ptrdiff_t>(tail_size), head.end());
  } else {
    tail.resize(tail_size);
    if (!bytes.ReadAt(size - tail_size, tail.data(), tail_size)) return nullptr;
  }
  Probe probe{head, tail, size, &bytes};
  return RecogniseContainer(probe);
}

std::optional<std::string> ReadWhole(OpenedEntry opened, const Entry& entry, Refusal& refusal) {
  if (opened.refusal) {
    refusal = opened.refusal;
    return std::nullopt;
  }
  if (TooLarge(entry, refusal)) return std::nullopt;
  std::string data;
  if (!ReadOn(*opened.source, data, ~size_t{0}, refusal)) return std::nullopt;
  return data;
}

const ContainerKind* PeekKind(OpenedEntry opened, const Entry& entry, std::string& data,
                              Refusal& refusal, bool* whole_out) {
  if (whole_out != nullptr) *whole_out = false;
  if (opened.refusal) return nullptr;
  ByteSource& source = *opened.source;
  Refusal head_refusal;
  const bool whole = ReadOn(source, data, kProbeHeadSize + 1, head_refusal, entry.size);
  if (whole_out != nullptr) *whole_out = whole;
  if (whole) {
    std::unique_ptr<ArchiveBytes> bytes = NewMemoryBytes(data);
    const ContainerKind* kind = ProbeKind(*bytes);
    if (kind != nullptr && TooLarge(entry, refusal)) return nullptr;
    return kind;
  }
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Probe probe;
  probe.head = all.first(std::min(all.size(), kProbeHeadSize));
  std::vector<uint8_t> tail;
  const std::optional<uint64_t> size = source.Size() ? source.Size() : entry.size;
  if (!head_refusal && size && *size >= data.size()) {
    tail.resize(static_cast<size_t>(std::min<uint64_t>(*size, kProbeTailSize)));
    if (!source.ReadAt(*size - tail.size(), tail.data(), tail.size())) tail.clear();
  }
  probe.tail = tail;
  probe.size = size.value_or(data.size());
  if (data.empty() || RecogniseContainer(probe) == nullptr) return nullptr;
  // A container: held whole, or refused as an inner archive is.
  if (TooLarge(entry, refusal)) return nullptr;
  if (head_refusal) {
    refusal = head_refusal;
    return nullptr;
  }
  if (!ReadOn(source, data, ~size_t{0}, refusal)) return nullptr;
  std::unique_ptr<ArchiveBytes> bytes = NewMemoryBytes(data);
  return ProbeKind(*bytes);
}

}  // namespace mview::archives

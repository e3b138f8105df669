// A walk's way into the entries that are containers themselves: each is
// peeked at as it is found, and walked in its place when it is one.
#include <algorithm>
#include <cstring>

#include "archives/chain.h"
#include "archives/inner_read.h"
#include "archives/paths.h"

namespace mview::archives {

uint8_t AttributeOf(const Entry& entry) {
  const uint32_t flags = entry.flags;
  if (flags & (entry_flag::kLink | entry_flag::kDevice)) return 4;
  if (flags & entry_flag::kVolumeLabel) return 8;
  if (entry.dos_attributes) {
    return static_cast<uint8_t>(*entry.dos_attributes | ((flags & entry_flag::kDirectory) ? 16 : 0));
  }
  return (flags & entry_flag::kDirectory) ? 16 : 32;
}

namespace {

// The largest entry a walk keeps the bytes of, once read to tell it is no
// container: small, as the entries a walk hands out may all be kept.
constexpr size_t kHeldEntrySize = 1024;

// An entry's bytes held in memory, read as the entry.
class HeldSource final : public ByteSource {
 public:
  explicit HeldSource(std::shared_ptr<const std::string> data) : data_(std::move(data)) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    if (at_ == data_->size()) return {SourceRead::kEnd};
    const size_t n = std::min(size, data_->size() - at_);
    std::memcpy(into, data_->data() + at_, n);
    at_ += n;
    return {SourceRead::kData, n};
  }
  std::optional<uint64_t> Size() const override { return data_->size(); }
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset > data_->size() || size > data_->size() - offset) return false;
    std::memcpy(into, data_->data() + offset, size);
    return true;
  }

 private:
  std::shared_ptr<const std::string> data_;
  size_t at_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> NewHeldSource(std::shared_ptr<const std::string> data) {
  return std::make_unique<HeldSource>(std::move(data));
}

// Peeks at the entry just found in `chain`: when its bytes show a container
// (and the walk is not already kMaxContainerDepth deep), that container is
// walked next in its place. True when the entry is not to be given: gone
// into, or kept in skipped_ as a container that could not be.
bool EntryWalk::GoInto(const std::shared_ptr<Chain>& chain, const FoundEntry& found) {
  held_.reset();
  if (chain->depth() >= static_cast<size_t>(kMaxContainerDepth)) return false;
  std::string data;
  Refusal refusal;
  bool whole = false;
  const ContainerKind* kind =
      PeekKind(chain->last().Open(found.entry), found.entry, data, refusal, &whole);
  if (refusal) {
    skipped_.emplace_back(found.name, refusal);
    return true;
  }
  if (kind == nullptr) {
    if (whole && data.size() <= kHeldEntrySize) {
      held_ = std::make_shared<const std::string>(std::move(data));
    }
    return false;
  }
  auto inner = std::make_shared<Chain>();
  inner->parent = chain;
  inner->depth_above = chain->depth();
  if (!inner->Push(NewMemoryBytes(std::move(data)), kind, refusal)) {
    skipped_.emplace_back(found.name, refusal);
    return true;
  }
  if (inner->last().IsLoneStream()) inner->lone_name = LoneName(found.name);
  inner_.push_back({std::move(inner), found.name, 0});
  return true;
}

// The next file entry of the innermost container gone into, every one of
// them given, the containers among them gone into in turn.
bool EntryWalk::NextInner(FoundEntry& found) {
  while (!inner_.empty()) {
    Inner& at = inner_.back();
    Container& container = at.chain->last();
    Entry entry;
    SourceResult r = container.Next(entry);
    if (r.what != SourceRead::kData) {
      if (r.what != SourceRead::kEnd) {
        skipped_.emplace_back(at.within, Refusal{r.what == SourceRead::kReadError
                                                     ? RefusalKind::kReadError
                                                     : RefusalKind::kDamaged,
                                                 "", r.error});
      }
      inner_.pop_back();
      continue;
    }
    const uint64_t ordinal = at.ordinal++;
    if (entry.flags & kNoFile) continue;
    found.entry = entry;
    found.coding = container.IsLoneStream() ? NameCoding::kUtf8 : entry.coding;
    found.name = at.within + "/" + (container.IsLoneStream() ? at.chain->lone_name : EntryPath(entry));
    found.attr = AttributeOf(entry);
    std::shared_ptr<Chain> chain = at.chain;  // `at` may move when one more is gone into
    if (GoInto(chain, found)) continue;
    current_ = entry;
    current_chain_ = std::move(chain);
    current_ordinal_ = ordinal;
    return true;
  }
  return false;
}

bool EntryWalk::TakeSkipped(std::string& name, Refusal& refusal) {
  if (skipped_.empty()) return false;
  name = std::move(skipped_.front().first);
  refusal = skipped_.front().second;
  skipped_.erase(skipped_.begin());
  return true;
}

}  // namespace mview::archives

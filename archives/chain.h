// The containers a walk goes through, shared by the walk's files: the
// chain from a file down to the container walked, and what a walk does
// with the entries that are containers themselves.
#ifndef MVIEW_ARCHIVES_CHAIN_H_
#define MVIEW_ARCHIVES_CHAIN_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archives/archive.h"

namespace mview::archives {

// The containers from the file down to the one walked.
class Chain {
 public:
  struct Level {
    std::unique_ptr<ArchiveBytes> bytes;
    const ContainerKind* kind;
    std::unique_ptr<Container> container;
  };
  std::vector<Level> levels;
  std::string lone_name;  // the name of a lone stream's one entry
  // An inner container gone into by a walk holds only its own level; the
  // chain it was found in is kept open by it.
  std::shared_ptr<Chain> parent;
  size_t depth_above = 0;
  size_t depth() const { return depth_above + levels.size(); }

  // A container read as a stream, its entries read up to `cursor_next`:
  // taken by the next open of a later entry, so that opening its entries
  // one after another reads the archive once.
  std::mutex mutex;
  std::unique_ptr<Container> cursor;
  uint64_t cursor_next = 0;

  bool Push(std::unique_ptr<ArchiveBytes> bytes, const ContainerKind* kind, Refusal& refusal) {
    std::unique_ptr<Container> container = kind->open(*bytes, refusal);
    if (!container) {
      if (!refusal) refusal.kind = RefusalKind::kDamaged;
      return false;
    }
    levels.push_back({std::move(bytes), kind, std::move(container)});
    return true;
  }
  Container& last() { return *levels.back().container; }
};

/// A lone stream's one entry is named after its file (the last component of
/// `file`), without the suffix.
std::string LoneName(std::string_view file);

/// The attribute byte the listable rule reads for `entry`.
uint8_t AttributeOf(const Entry& entry);

/// The flags of an entry that is no file.
inline constexpr uint32_t kNoFile =
    entry_flag::kDirectory | entry_flag::kVolumeLabel | entry_flag::kLink | entry_flag::kDevice;

/// An entry's bytes held in memory, read as the entry.
std::unique_ptr<ByteSource> NewHeldSource(std::shared_ptr<const std::string> data);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_CHAIN_H_

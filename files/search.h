// Directory search with DOS attribute bytes over the Linux file system.
#ifndef MVIEW_FILES_SEARCH_H_
#define MVIEW_FILES_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mview {

/// Longest mask or path kept; a longer one keeps its first characters.
inline constexpr size_t kMaxPathLength = 4095;

namespace attr {
inline constexpr uint8_t kReadOnly = 1, kHidden = 2, kSystem = 4, kVolumeLabel = 8, kDirectory = 16,
                         kArchive = 32;
}  // namespace attr

/// The attribute mask that lets every kind of entry match.
inline constexpr uint8_t kAnyFile = 0x3F;

/// One search in progress and the entry it found last.
struct SearchRecord {
  uint8_t attr = 0;  ///< attribute byte of the entry found
  std::string name;  ///< its bare name, without a directory part

  // The search's own state.
  std::string directory;  ///< directory part of the mask, "" for none
  std::vector<std::string> matches;
  size_t next = 0;
  uint8_t attr_mask = 0;
};

/// Starts a search of the entries that `mask` matches. The mask is cut to
/// kMaxPathLength and split at its last '/' into the directory searched and
/// the name pattern. Sets LastSearchError().
void FindFirst(std::string_view mask, uint8_t attr_mask, SearchRecord& record);
/// The next entry of `record`'s search; an entry that no longer exists is
/// passed over. Sets LastSearchError().
void FindNext(SearchRecord& record);
/// The entry named exactly `path`, with no pattern and no directory scan:
/// false when no entry of that name exists; else true, with `record`'s
/// attr and name set as a search would find it (a dangling link is 4).
bool FindEntry(std::string_view path, SearchRecord& record);
/// 0 when the last FindFirst or FindNext found an entry; 18 when there was
/// none (more); 3 when the directory does not exist; 5 when it cannot be
/// read.
uint16_t LastSearchError();

inline constexpr uint16_t kNoMoreEntries = 18;

/// Whether a name pattern matches `name`: ASCII case-insensitive, '*' any
/// run of bytes (dots too), '?' exactly one character (a whole UTF-8
/// character, or a byte that is no UTF-8); a pattern ending in ".*"
/// also matches the name without that ending. An empty pattern matches
/// nothing.
bool MaskMatches(std::string_view pattern, std::string_view name);

/// The directory part of a mask, with its trailing '/', or "" for none.
std::string_view DirectoryPart(std::string_view mask);

}  // namespace mview

#endif  // MVIEW_FILES_SEARCH_H_

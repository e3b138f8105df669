// Paths through containers: "A.ZIP/DIR/NAME", "A.ZIP/*.TXT", "A.ZIP/B.LZH/X".
// A path is resolved component by component; the first component that is a
// regular file whose bytes show a container opens it, and the rest is looked
// up inside, through inner containers up to kMaxContainerDepth deep. Names
// inside are DOS names, matched case-insensitively, in stored order.
#ifndef MVIEW_ARCHIVES_PATHS_H_
#define MVIEW_ARCHIVES_PATHS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archives/archive.h"

namespace mview::archives {

/// Where a path enters a container.
struct Located {
  enum class What : uint8_t {
    kNoContainer,  ///< an ordinary path: no component before its end is a container
    kInside,       ///< `file` is a container; `inner` is looked up in it
    kRefused,      ///< `..` after a container (refusal kDamaged, detail "..")
  };
  What what = What::kNoContainer;
  std::string file;   ///< the container's own path on this machine
  std::string inner;  ///< the rest, without the '/' before it; "" for every entry
};

/// Looks at each component of `path` in turn. Reads the first bytes of at
/// most one regular file (the first one met), and of none when the path's
/// components are all directories but the last and that is no file.
Located Locate(std::string_view path);

/// Whether the regular file at `path` shows a container by its bytes.
bool IsContainerFile(const std::string& path);

/// How typed names meet stored ones: the typed text (UTF-8) as bytes of the
/// code page in force, or nothing when one of its characters is not in it.
using ToCodePage = std::optional<std::string> (*)(std::string_view typed);

/// One entry a walk found.
struct FoundEntry {
  /// The entry's name inside its container, folders joined with '/' ('\'
  /// too in an archive made on DOS), raw bytes as `coding` reads them.
  std::string name;
  NameCoding coding = NameCoding::kCodePage;
  /// The attribute byte the listable rule reads: the stored one, else 32,
  /// 16 for a folder, 4 for a link or device.
  uint8_t attr = 32;
  Entry entry;
};

class Chain;

/// An entry found by a walk, to be opened again later, on any thread: its
/// containers are kept open by it.
struct EntryRef {
  std::shared_ptr<Chain> chain;
  Entry entry;
  uint64_t ordinal = 0;  ///< its place in its container's stored order
  /// The entry's bytes, when the walk read it whole to tell it was no
  /// container and it is small: opened from these, not decoded again.
  std::shared_ptr<const std::string> held;
};

/// Opens `ref` as a source; a refusal when it cannot be.
OpenedEntry OpenEntry(const EntryRef& ref);

/// The entries of one container that a located path names, found lazily in
/// stored order: every file entry when `inner` is empty, else those whose
/// folder is the inner path's folder and whose last component its last
/// component matches ('*', '?' one byte, ".*" at the end as on disk; ASCII
/// case ignored). A path without a mask that names a folder names no
/// entry: the folder is no file, as a directory on disk is not.
class EntryWalk {
 public:
  /// Opens the containers `located` goes through. Nothing, with `refusal`
  /// set, when one cannot be opened or an inner one is too large; the
  /// walk of a path that names nothing finds nothing. When the refusal is
  /// an inner container's (its entry encrypted, damaged, too large),
  /// `refused` gets that entry's path, as typed ("A.ZIP/B.ZIP"); else it
  /// is left alone (the refusal is the file's own).
  static std::unique_ptr<EntryWalk> Start(const Located& located, ToCodePage to_code_page,
                                          Refusal& refusal, std::string* refused = nullptr);
  ~EntryWalk();

  /// The next entry named: false after the last, or when the listing
  /// stopped (failure() tells why).
  bool Next(FoundEntry& found);
  /// The entry Next gave last, opened.
  OpenedEntry Open();
  /// The entry Next gave last, to be opened later.
  EntryRef Ref() const;
  /// An entry that is itself a container but could not be gone into (too
  /// large, encrypted, damaged) is not given: its path inside the archive
  /// (as FoundEntry::name) and why, taken once each, in the order met.
  bool TakeSkipped(std::string& name, Refusal& refusal);
  /// Why the listing stopped early (kDamaged, kReadError), or nothing.
  const Refusal& failure() const { return failure_; }
  /// A lone compressed stream: the path names one file, not a directory.
  bool lone_stream() const;
  /// The path, no mask, names a folder: a folder's own entry, or entries
  /// inside it, were met (and not given).
  bool names_folder() const { return names_folder_; }

 private:
  EntryWalk() = default;
  std::shared_ptr<Chain> chain_;
  std::string folder_;                                 // the inner path's folder, as typed
  std::string pattern_;                                // its last component, as typed
  std::optional<std::string> cp_folder_, cp_pattern_;  // in the code page
  bool every_file_ = false;
  bool names_nothing_ = false;  // a path inside a lone stream
  bool names_folder_ = false;
  bool NamesItsFolder(const FoundEntry& found, uint32_t flags) const;
  // An entry named that is itself a container is walked in its place,
  // depth-first: the containers gone into, innermost last.
  struct Inner {
    std::shared_ptr<Chain> chain;
    std::string within;  // its entry's path, as FoundEntry::name
    uint64_t ordinal = 0;
  };
  std::vector<Inner> inner_;
  std::vector<std::pair<std::string, Refusal>> skipped_;
  bool GoInto(const std::shared_ptr<Chain>& chain, const FoundEntry& found);
  bool NextInner(FoundEntry& found);
  uint64_t ordinal_ = 0;
  std::shared_ptr<Chain> current_chain_;
  uint64_t current_ordinal_ = 0;
  std::shared_ptr<const std::string> held_;  // the current entry's bytes, if held
  Entry current_;
  Refusal failure_;
};

/// Whether `pattern` matches `name`, byte by byte: '*' any run of bytes,
/// '?' one byte, a pattern ending in ".*" also the name without that end;
/// ASCII case ignored. An empty pattern matches nothing.
bool ByteMaskMatches(std::string_view pattern, std::string_view name);

/// An entry's name with '\' as '/' where it separates folders, without a
/// folder's closing '/'.
std::string EntryPath(const Entry& entry);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_PATHS_H_

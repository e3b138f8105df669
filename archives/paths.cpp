/*
 * Splits a typed path into an archive on disk and a path inside it, then walks the entries that
 * the inner path selects. Locate finds the file, EntryWalk::Start opens it and descends through
 * containers named along the inner path, and what is left becomes a folder and a pattern that Next
 * tests entries against. The containers gone through sit in a Chain, shared by the walk and the
 * references it gives out, so an entry can be opened after the walk has moved on. Start comes
 * before Next, and Open and Ref speak of the entry Next gave last. Containers readable only in
 * order are reopened or resumed through a cursor kept in the chain under its mutex.
 */
#include "archives/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "archives/chain.h"
#include "archives/inner_read.h"
#include "files/search.h"

namespace mview::archives {

namespace {

// A regular file's bytes, read with pread: any number of readers at once.
// Small reads come from the block of the file read last, so that the
// headers and data of small entries one after another cost one read a
// block, not two a entry.
class FileBytes final : public ArchiveBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileBytes() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    // Compared by subtraction, since offset + size could wrap around for a huge offset.
    if (offset > size_ || size > size_ - offset) return false;
    if (size < kBlock / 2) {
      std::lock_guard<std::mutex> lock(mutex_);
      const uint64_t start = offset / kBlock * kBlock;
      // Only a read lying within one block is served from it. Ten bytes at offset 65530 would end
      // at 65540, past the block's end at 65536, and go straight to Pread.
      if (offset + size <= start + kBlock) {
        if (!block_ || block_start_ != start) {
          if (!block_) block_ = std::make_unique<uint8_t[]>(kBlock);
          // The file's last block is short: with 70000 bytes, the block at 65536 holds 4464.
          const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - start));
          if (!Pread(start, block_.get(), length)) {
            // A failed read may have overwritten part of the block, so its old contents must not
            // be used again. All ones is no multiple of kBlock and so equals no block's start.
            block_start_ = ~uint64_t{0};
            return false;
          }
          block_start_ = start;
        }
        std::memcpy(into, block_.get() + (offset - start), size);
        return true;
      }
    }
    return Pread(offset, into, size);
  }
  int error() const override { return error_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  // Reads exactly `size` bytes or fails, going on after short reads and interrupts. An end of file
  // met early, as when the file shrank after it was opened, fails with error_ at 0.
  bool Pread(uint64_t offset, uint8_t* into, size_t size) {
    while (size > 0) {
      ssize_t n = pread(fd_, into, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : 0;
        return false;
      }
      into += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

  int fd_;
  uint64_t size_;
  int error_ = 0;
  // Guards block_ and block_start_; held through the copy out, as another reader could otherwise
  // refill the block meanwhile.
  std::mutex mutex_;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t block_start_ = ~uint64_t{0};
};

std::unique_ptr<ArchiveBytes> OpenFileBytes(const std::string& path, int& error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the file's type can only
  // be checked once it is open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return nullptr;
  }
  return std::make_unique<FileBytes>(fd, static_cast<uint64_t>(st.st_size));
}

// The parts are views into `path`, whose characters must outlive them. Empty parts are dropped, so
// "a//b/" gives "a" and "b".
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// Folds ASCII letters only and leaves other bytes alone, so it can be used on UTF-8 and on code
// page names alike, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace


// A lone stream's one entry is named after its file, without the suffix.
std::string LoneName(std::string_view file) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  file = file.substr(file.rfind('/') + 1);
  for (std::string_view suffix : {".gz", ".bz2", ".xz", ".z"}) {
    // Strictly longer, so that a file called just ".gz" keeps its name instead of ending up with
    // none. One suffix at most is taken off: "a.tar.gz" becomes "a.tar".
    if (file.size() > suffix.size() &&
        SameIgnoringCase(file.substr(file.size() - suffix.size()), suffix)) {
      file.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string(file);
}

bool IsContainerFile(const std::string& path) {
  int error = 0;
  std::unique_ptr<ArchiveBytes> bytes = OpenFileBytes(path, error);
  return bytes && ProbeKind(*bytes) != nullptr;
}

// Adds one component at a time and asks the file system about each prefix, going on while it is a
// directory. For "/d/a.zip/x/y", "/d" is passed and "/d/a.zip" is a regular file that probes as a
// container, so file is "/d/a.zip" and inner is "x/y". A path that ends on a directory, or meets
// something missing or no container, returns with file and inner unset.
Located Locate(std::string_view path) {
  Located located;
  std::string prefix;
  size_t at = 0;
  if (!path.empty() && path[0] == '/') {
    prefix = "/";
    at = 1;
  }
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash == at) {
      ++at;
      continue;
    }
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix.append(path.substr(at, slash - at));
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) return located;
    if (S_ISDIR(st.st_mode)) {
      at = slash + 1;
      continue;
    }
    if (!S_ISREG(st.st_mode) || !IsContainerFile(prefix)) return located;
    located.file = prefix;
    located.inner = slash < path.size() ? std::string(path.substr(slash + 1)) : "";
    // The check covers only the part inside the container; a ".." before it is resolved by stat
    // like any other component.
    for (std::string_view part : Components(located.inner)) {
      if (part == "..") {
        located.what = Located::What::kRefused;
        return located;
      }
    }
    located.what = Located::What::kInside;
    return located;
  }
  return located;
}

std::string EntryPath(const Entry& entry) {
  std::string name = entry.name;
  if (entry.backslash_separates) std::replace(name.begin(), name.end(), '\\', '/');
  // Directory entries may be stored with a trailing slash; without it they compare equal to a
  // typed path. A name that is only "/" is kept.
  while (name.size() > 1 && name.back() == '/' && (entry.flags & entry_flag::kDirectory)) {
    name.pop_back();
  }
  return name;
}

bool ByteMaskMatches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  // A mask ending in ".*" also takes names without a dot: "*.*" against "README" is tried again as
  // "*" and matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos &&
      ByteMaskMatches(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  // Greedy with one point to come back to: the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes after it. With
      // "a*bc" and "abbc", the '*' first takes nothing, 'c' fails against the second 'b', and on
      // the retry the '*' takes the first 'b' and the rest fits.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

EntryWalk::~EntryWalk() = default;

namespace {

// Into the inner container that the shortest run of leading components of
// `parts` names: a file entry whose bytes show a container. True when it
// went in (the run taken off `parts`); false when none is named, or with
// `refusal` set when one could not be read or opened.
bool DescendOnce(Chain& chain, std::vector<std::string_view>& parts, ToCodePage to_code_page,
                 Refusal& refusal, std::string& named) {
  std::vector<std::string> prefixes;  // as typed
  std::string joined;
  // The last component is left out, as it is what to look for inside. "a/b.zip/c.txt" gives the
  // prefixes "a" and "a/b.zip". A wildcard ends the list, so containers are not entered by mask
  // here.
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    if (parts[k].find_first_of("*?") != std::string_view::npos) break;
    if (k > 0) joined += '/';
    joined.append(parts[k]);
    prefixes.push_back(joined);
  }
  std::vector<std::optional<std::string>> cp_prefixes;
  // Converted once up front rather than for each entry. A prefix with no form in the code page
  // stays empty and can match only entries named in UTF-8.
  for (const std::string& prefix : prefixes) cp_prefixes.push_back(to_code_page(prefix));
  Entry entry;
  while (chain.last().Next(entry).what == SourceRead::kData) {
    if (entry.flags & (entry_flag::kDirectory | entry_flag::kLink | entry_flag::kDevice)) continue;
    const std::string name = EntryPath(entry);
    size_t k = 0;
    for (; k < prefixes.size(); ++k) {
      const std::optional<std::string>& typed = entry.coding == NameCoding::kUtf8
                                                    ? std::optional<std::string>(prefixes[k])
                                                    : cp_prefixes[k];
      if (typed && SameIgnoringCase(*typed, name)) break;
    }
    if (k == prefixes.size()) continue;
    named = prefixes[k];
    std::optional<std::string> data = ReadWhole(chain.last().Open(entry), entry, refusal);
    if (!data) return false;
    std::unique_ptr<ArchiveBytes> inner = NewMemoryBytes(std::move(*data));
    const ContainerKind* inner_kind = ProbeKind(*inner);
    // The name fits but the bytes show no container, so the search goes on to later entries.
    if (inner_kind == nullptr) continue;
    if (!chain.Push(std::move(inner), inner_kind, refusal)) return false;
    // Takes off the k + 1 components that named the container; the rest is relative to the new
    // innermost one.
    parts.erase(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(k + 1));
    return true;
  }
  // The search has used up the entries, and the caller goes through the same container again from
  // its first one.
  chain.last().Rewind();
  return false;
}

// Into the container that the whole of `parts` names, as a loose file of
// that name is gone into: the first file entry of that name, when its
// bytes show a container. True when it went in (`parts` emptied); false
// when the entry is none (the container rewound), or with `refusal` set
// when it is one that cannot be held or opened.
bool DescendAtTheEnd(Chain& chain, std::vector<std::string_view>& parts, ToCodePage to_code_page,
                     Refusal& refusal, std::string& named) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.find_first_of("*?") != std::string_view::npos) return false;
    if (!joined.empty()) joined += '/';
    joined.append(part);
  }
  const std::optional<std::string> cp_joined = to_code_page(joined);
  Entry entry;
  while (chain.last().Next(entry).what == SourceRead::kData) {
    if (entry.flags & (entry_flag::kDirectory | entry_flag::kLink | entry_flag::kDevice)) continue;
    const std::optional<std::string>& typed =
        entry.coding == NameCoding::kUtf8 ? std::optional<std::string>(joined) : cp_joined;
    if (!typed || !SameIgnoringCase(*typed, EntryPath(entry))) continue;
    std::string data;
    const ContainerKind* kind = PeekKind(chain.last().Open(entry), entry, data, refusal);
    // Only the first file entry of this name counts; unlike in DescendOnce, a later one of the
    // same name is not tried.
    if (kind == nullptr) break;
    named = joined;
    if (!chain.Push(NewMemoryBytes(std::move(data)), kind, refusal)) return false;
    parts.clear();
    return true;
  }
  chain.last().Rewind();
  return false;
}

}  // namespace

std::unique_ptr<EntryWalk> EntryWalk::Start(const Located& located, ToCodePage to_code_page,
                                            Refusal& refusal, std::string* refused) {
  std::unique_ptr<EntryWalk> walk(new EntryWalk);
  walk->chain_ = std::make_shared<Chain>();
  Chain& chain = *walk->chain_;
  int error = 0;
  std::unique_ptr<ArchiveBytes> bytes = OpenFileBytes(located.file, error);
  const ContainerKind* kind = bytes ? ProbeKind(*bytes) : nullptr;
  if (!bytes || kind == nullptr) {
    // `error` is still 0 when the file opened but its bytes did not probe as a container; EIO then
    // stands in, so the refusal carries an error number.
    refusal = {RefusalKind::kReadError, "", error != 0 ? error : EIO};
    return nullptr;
  }
  if (!chain.Push(std::move(bytes), kind, refusal)) return nullptr;
  std::vector<std::string_view> parts = Components(located.inner);
  std::string through = located.file;  // the containers gone into, as typed
  // Each descent takes at least one component off `parts`, so the loop ends. One component is left
  // for the step after it, which treats the path's end differently.
  while (parts.size() > 1 && chain.levels.size() < static_cast<size_t>(kMaxContainerDepth) &&
         !chain.last().IsLoneStream()) {
    std::string named;
    if (!DescendOnce(chain, parts, to_code_page, refusal, named)) {
      if (refusal) {
        if (refused != nullptr) *refused = through + "/" + named;
        return nullptr;
      }
      break;
    }
    through += "/" + named;
  }
  // An entry at the path's end that is a container is walked, as the
  // loose file would be.
  if (!parts.empty() && chain.levels.size() < static_cast<size_t>(kMaxContainerDepth) &&
      !chain.last().IsLoneStream()) {
    std::string named;
    if (DescendAtTheEnd(chain, parts, to_code_page, refusal, named)) {
      through += "/" + named;
    } else if (refusal) {
      if (refused != nullptr) *refused = through + "/" + named;
      return nullptr;
    }
  }
  if (chain.last().IsLoneStream()) {
    walk->names_nothing_ = !parts.empty();  // nothing is inside a lone stream
    chain.lone_name = LoneName(through);
  }
  std::string rest;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) rest += '/';
    rest.append(parts[i]);
  }
  walk->every_file_ = rest.empty();
  const size_t slash = rest.rfind('/');
  walk->folder_ = slash == std::string::npos ? "" : rest.substr(0, slash);
  walk->pattern_ = slash == std::string::npos ? rest : rest.substr(slash + 1);
  walk->cp_folder_ = to_code_page(walk->folder_);
  walk->cp_pattern_ = to_code_page(walk->pattern_);
  return walk;
}

bool EntryWalk::lone_stream() const { return chain_->last().IsLoneStream(); }


bool EntryWalk::Next(FoundEntry& found) {
  if (names_nothing_) return false;
  Container& container = chain_->last();
  for (;;) {
    held_.reset();
    // Containers already gone into are finished before the outer one moves on, so their entries
    // come in the place of the container that holds them.
    if (NextInner(found)) return true;
    SourceResult r = container.Next(current_);
    if (r.what == SourceRead::kEnd) return false;
    if (r.what != SourceRead::kData) {
      failure_ = {
          r.what == SourceRead::kReadError ? RefusalKind::kReadError : RefusalKind::kDamaged, "",
          r.error};
      return false;
    }
    // Counts each entry read, including those passed over below, because OpenEntry finds an entry
    // again by calling Next that many times.
    const uint64_t ordinal = ordinal_++;
    found.entry = current_;
    found.coding = current_.coding;
    found.name = container.IsLoneStream() ? chain_->lone_name : EntryPath(current_);
    if (container.IsLoneStream()) found.coding = NameCoding::kUtf8;
    const uint32_t flags = current_.flags;
    found.attr = AttributeOf(current_);
    current_chain_ = chain_;
    current_ordinal_ = ordinal;
    if (every_file_) {
      if (flags & kNoFile) continue;
      if (GoInto(chain_, found)) continue;
      return true;
    }
    // The typed path is a folder in the container, not a file: this is noted in names_folder_ and
    // the entry is not given.
    if (NamesItsFolder(found, flags)) {
      names_folder_ = true;
      continue;
    }
    const size_t slash = found.name.rfind('/');
    const std::string_view folder = slash == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(found.name).substr(0, slash);
    const std::string_view last = slash == std::string::npos
                                      ? std::string_view(found.name)
                                      : std::string_view(found.name).substr(slash + 1);
    if (found.coding == NameCoding::kUtf8) {
      if (!SameIgnoringCase(folder, folder_) || !MaskMatches(pattern_, last)) continue;
    } else if (!cp_folder_ || !cp_pattern_ || !SameIgnoringCase(folder, *cp_folder_) ||
               !ByteMaskMatches(*cp_pattern_, last)) {
      continue;
    }
    if ((flags & kNoFile) == 0 && GoInto(chain_, found)) continue;
    return true;
  }
}

// Tells whether the typed path, taken without wildcards, is a folder according to this entry. For
// "docs", a directory entry "docs" says so, and so does "docs/a.txt", whose name goes on with a
// slash at index 4. A plain file called "docs" does not, and stays free to match as a file.
bool EntryWalk::NamesItsFolder(const FoundEntry& found, uint32_t flags) const {
  if (pattern_.find_first_of("*?") != std::string::npos) return false;
  std::string path;
  if (found.coding == NameCoding::kUtf8) {
    path = folder_.empty() ? pattern_ : folder_ + "/" + pattern_;
  } else if (cp_folder_ && cp_pattern_) {
    path = cp_folder_->empty() ? *cp_pattern_ : *cp_folder_ + "/" + *cp_pattern_;
  } else {
    return false;
  }
  const std::string_view name(found.name);
  if (name.size() == path.size()) {
    return (flags & entry_flag::kDirectory) && SameIgnoringCase(name, path);
  }
  // A folder given only by the names of the entries in it.
  return name.size() > path.size() && name[path.size()] == '/' &&
         SameIgnoringCase(name.substr(0, path.size()), path);
}

OpenedEntry EntryWalk::Open() {
  if (held_) return {NewHeldSource(held_), {}};
  // A container read as a stream gives an entry's data once, and the walk
  // peeked at it: read again as a later open is.
  if (!current_chain_->last().OpensAnyEntry()) return OpenEntry(Ref());
  return current_chain_->last().Open(current_);
}

// Shares the chain and any held bytes, so the reference stays usable after the walk goes on or is
// destroyed.
EntryRef EntryWalk::Ref() const { return {current_chain_, current_, current_ordinal_, held_}; }

namespace {

// A source that keeps the streamed container it was opened from, and gives
// it back to its chain when done.
class OwningSource final : public ByteSource {
 public:
  OwningSource(std::shared_ptr<Chain> chain, std::unique_ptr<Container> container, uint64_t next,
               std::unique_ptr<ByteSource> source)
      : chain_(std::move(chain)),
        container_(std::move(container)),
        next_(next),
        source_(std::move(source)) {}
  ~OwningSource() override {
    // The source was opened from container_, so it goes first, before another thread can take the
    // container from the chain and read on with it.
    source_.reset();
    std::lock_guard<std::mutex> lock(chain_->mutex);
    // Of two containers the one further along is kept: one at entry 7 replaces a cursor at 3, but
    // not the other way round. The one not kept is destroyed with this object.
    if (!chain_->cursor || chain_->cursor_next < next_) {
      chain_->cursor = std::move(container_);
      chain_->cursor_next = next_;
    }
  }
  SourceResult Read(uint8_t* into, size_t size) override { return source_->Read(into, size); }
  std::optional<uint64_t> Size() const override { return source_->Size(); }
  bool ReadAt(uint64_t offset, uint8_t* into, size_t size) override {
    return source_->ReadAt(offset, into, size);
  }

 private:
  // Declared first and so destroyed last: the container reads from bytes that the chain holds.
  std::shared_ptr<Chain> chain_;
  std::unique_ptr<Container> container_;
  uint64_t next_;
  std::unique_ptr<ByteSource> source_;
};

}  // namespace

OpenedEntry OpenEntry(const EntryRef& ref) {
  if (ref.held) return {NewHeldSource(ref.held), {}};
  Chain::Level& level = ref.chain->levels.back();
  if (level.container->OpensAnyEntry()) return level.container->Open(ref.entry);
  // A container read as a stream: the one left before this entry, else
  // one of its own, read on to the entry.
  OpenedEntry opened;
  std::unique_ptr<Container> own;
  uint64_t next = 0;
  {
    std::lock_guard<std::mutex> lock(ref.chain->mutex);
    // A cursor serves only if it has not passed the entry, as it cannot go back. With the cursor
    // at 5 and ordinal 7, entries 5, 6 and 7 are read and the last is opened.
    if (ref.chain->cursor && ref.chain->cursor_next <= ref.ordinal) {
      // Moved out, not shared, so that two opens at once do not read from one container; the
      // second finds no cursor and opens its own. The lock covers just this handover, not the
      // reading.
      own = std::move(ref.chain->cursor);
      next = ref.chain->cursor_next;
    }
  }
  if (!own) own = level.kind->open(*level.bytes, opened.refusal);
  if (!own) return opened;
  Entry entry;
  for (uint64_t i = next; i <= ref.ordinal; ++i) {
    SourceResult r = own->Next(entry);
    if (r.what != SourceRead::kData) {
      opened.refusal = {
          r.what == SourceRead::kReadError ? RefusalKind::kReadError : RefusalKind::kDamaged, "",
          r.error};
      return opened;
    }
  }
  opened = own->Open(entry);
  if (opened.source) {
    // The wrapper keeps the container alive while the source is read, then offers it back as
    // standing before entry ordinal + 1, so opening entries in order need not start over each
    // time.
    opened.source = std::make_unique<OwningSource>(ref.chain, std::move(own), ref.ordinal + 1,
                                                   std::move(opened.source));
  }
  return opened;
}

}  // namespace mview::archives

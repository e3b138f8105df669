#include "files/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/utf8.h"
#include "files/failure.h"

namespace mview {
namespace {

uint8_t AttributeOf(const std::string& path, std::string_view name) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return attr::kSystem;
  if (S_ISDIR(st.st_mode)) return attr::kDirectory;
  if (!S_ISREG(st.st_mode)) return attr::kSystem;
  uint8_t a = attr::kArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= attr::kReadOnly;
  if (!name.empty() && name[0] == '.') a |= attr::kHidden;
  return a;
}

// Longest entry name kept.
constexpr size_t kMaxNameLength = 255;

uint16_t g_last_search_error = 0;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Glob(std::string_view p, std::string_view n) {
  // A '?' takes a whole character, of one to four bytes, so where a '*'
  // stops decides how the rest of the name falls into characters: no
  // single backtrack point is enough. Instead, a row at a time from the
  // pattern's end: `next[j]` says whether the pattern after position i
  // matches the name from byte j on. Time |p| x |n|, memory |n|.
  const auto* bytes = reinterpret_cast<const uint8_t*>(n.data());
  std::vector<uint8_t> length(n.size());  // the character at each byte
  for (size_t j = 0; j < n.size(); ++j) {
    Utf8Char c = DecodeUtf8(bytes + j, n.size() - j);
    length[j] = static_cast<uint8_t>(c.kind == Utf8Char::kChar ? c.length : 1);
  }
  std::vector<uint8_t> next(n.size() + 1, 0), cur(n.size() + 1, 0);
  next[n.size()] = 1;  // nothing left of either
  for (size_t i = p.size(); i-- > 0;) {
    // A '*' is a wildcard even where the name holds a '*' too; a run of
    // them is one.
    if (p[i] == '*' && i + 1 < p.size() && p[i + 1] == '*') continue;
    for (size_t j = n.size() + 1; j-- > 0;) {
      if (p[i] == '*') {
        cur[j] = next[j] || (j < n.size() && cur[j + 1]);
      } else if (j == n.size()) {
        cur[j] = 0;
      } else if (p[i] == '?') {
        cur[j] = next[j + length[j]];
      } else {
        cur[j] = Lower(p[i]) == Lower(n[j]) && next[j + 1];
      }
    }
    next.swap(cur);
  }
  return next[0] != 0;
}

bool LessCaseless(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string PathOf(const SearchRecord& record, const std::string& name) {
  return record.directory + name;
}

bool IsDirectoryEntry(const std::string& dir, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
  struct stat st;
  std::string path = dir + entry->d_name;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Hands out the next entry whose attribute byte the mask admits.
void Advance(SearchRecord& record) {
  while (record.next < record.matches.size()) {
    const std::string& name = record.matches[record.next++];
    const std::string path = PathOf(record, name);
    struct stat st;
    // Gone since the directory was read: a live directory would not show it.
    // A link that leads nowhere is still an entry.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) continue;
    uint8_t a = AttributeOf(path, name);
    uint8_t special = a & (attr::kHidden | attr::kSystem | attr::kDirectory);
    if ((special & ~record.attr_mask) != 0) continue;
    record.attr = a;
    record.name = name;
    g_last_search_error = 0;
    return;
  }
  record.matches.clear();
  record.matches.shrink_to_fit();
  record.next = 0;
  g_last_search_error = kNoMoreEntries;
}

}  // namespace

uint16_t LastSearchError() { return g_last_search_error; }

bool MaskMatches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  if (Glob(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::string_view DirectoryPart(std::string_view mask) {
  size_t slash = mask.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : mask.substr(0, slash + 1);
}

void FindFirst(std::string_view mask, uint8_t attr_mask, SearchRecord& record) {
  if (mask.size() > kMaxPathLength) mask = mask.substr(0, kMaxPathLength);
  record.directory = std::string(DirectoryPart(mask));
  std::string_view pattern = mask.substr(record.directory.size());
  record.matches.clear();
  record.next = 0;
  record.attr_mask = attr_mask;
  record.attr = 0;
  record.name.clear();

  DIR* dir = opendir(record.directory.empty() ? "." : record.directory.c_str());
  if (dir == nullptr) {
    g_last_search_error = (errno == EACCES || errno == EPERM) ? kAccessDenied : kPathNotFound;
    return;
  }
  // Files first, then directories, each by name regardless of case.
  std::vector<std::string> directories;
  if (!pattern.empty()) {
    while (const dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!MaskMatches(pattern, name)) continue;
      std::string kept(name.substr(0, kMaxNameLength));
      if (IsDirectoryEntry(record.directory, entry)) {
        directories.push_back(std::move(kept));
      } else {
        record.matches.push_back(std::move(kept));
      }
    }
  }
  closedir(dir);
  std::sort(record.matches.begin(), record.matches.end(), LessCaseless);
  std::sort(directories.begin(), directories.end(), LessCaseless);
  record.matches.insert(record.matches.end(), std::make_move_iterator(directories.begin()),
                        std::make_move_iterator(directories.end()));
  Advance(record);
}

void FindNext(SearchRecord& record) { Advance(record); }

bool FindEntry(std::string_view path, SearchRecord& record) {
  if (path.size() > kMaxPathLength) path = path.substr(0, kMaxPathLength);
  const std::string whole(path);
  struct stat st;
  if (whole.empty() || lstat(whole.c_str(), &st) != 0) return false;
  record.directory = std::string(DirectoryPart(path));
  record.name = whole.substr(record.directory.size());
  record.attr = AttributeOf(whole, record.name);
  record.matches.clear();
  record.next = 0;
  return true;
}

}  // namespace mview

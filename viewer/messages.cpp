#include "viewer/messages.h"

#include <langinfo.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/utf8.h"
#include "console/glyphs.h"
#include "files/search.h"
#include "viewer/display.h"
#include "viewer/settings.h"

namespace mview {
namespace {
// The run's code page, for every name on the screen: set once, before the
// first is shown.
const CodePage* names_page = &Cp437();
}  // namespace

std::string ScreenName(std::string_view name) {
  return NameCells(name, LocaleIsUtf8(), *names_page);
}

void SetNamesCodePage(const CodePage& page) { names_page = &page; }

namespace {

// What kind of entry that cannot be shown `st` describes.
std::string KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO (a named pipe), not a file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a file";
  return "is not a file that can be shown";
}

// Why the directory part `directory` (with its trailing '/') of `file_spec`
// cannot be searched, or "" when it can.
std::string DirectoryTrouble(std::string_view file_spec, std::string_view directory) {
  if (directory.empty()) return {};
  const std::string dir(directory);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return {};
  const int error = errno;
  std::string bare = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  if (error == ENOENT) return Quoted(file_spec) + ": there is no directory " + Quoted(bare);
  if (error == ENOTDIR)
    return Quoted(file_spec) + ": a part of " + Quoted(bare) + " is not a directory";
  return "cannot look in " + Quoted(bare) + ": " + std::strerror(error);
}

}  // namespace

std::string WhyNothingShows(std::string_view file_spec) {
  if (file_spec.empty()) return "no file name or mask was given";
  const std::string name(file_spec);
  if (name.find_first_of("*?") != std::string::npos) {
    const std::string_view directory = DirectoryPart(name);
    if (std::string trouble = DirectoryTrouble(name, directory); !trouble.empty()) return trouble;
    SearchRecord search;
    FindFirst(name, kAnyFile, search);
    if (LastSearchError() == 0) {
      return "nothing but directories and special files matches " + Quoted(name);
    }
    if (LastSearchError() == 5) return "cannot read the directory " + Quoted(directory);
    return "nothing matches " + Quoted(name);
  }
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      const std::string_view directory = DirectoryPart(name);
      if (std::string trouble = DirectoryTrouble(name, directory); !trouble.empty()) return trouble;
      if (error == ENOENT) return Quoted(name) + " does not exist";
    }
    return "cannot look at " + Quoted(name) + ": " + std::strerror(error);
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(name.c_str(), &target) != 0) {
      if (errno == ENOENT) {
        return Quoted(name) + " is a symbolic link to nothing: its target does not exist";
      }
      return "cannot follow the symbolic link " + Quoted(name) + ": " + std::strerror(errno);
    }
    st = target;
  }
  if (S_ISREG(st.st_mode)) return Quoted(name) + " is a file, but it could not be shown";
  return Quoted(name) + " " + KindOf(st);
}

std::string FailureInWords(const FailureStop& stop) {
  const std::string file = stop.standard_input ? std::string(kStandardInputName)
                           : stop.path.empty() ? std::string("a file")
                                               : Quoted(stop.path);
  const std::string why =
      stop.os_error != 0 ? std::string(": ") + std::strerror(stop.os_error) : std::string();
  const Location at = stop.where;
  const bool settings = at.routine == where::kSettingsOpen.routine;
  if (settings && at.step == where::kSettingsRead.step && stop.os_error == 0) {
    struct stat st;
    std::string size = stat(stop.path.c_str(), &st) == 0
                           ? std::to_string(static_cast<long long>(st.st_size)) + " bytes"
                           : "too short";
    if (size == "1 bytes") size = "1 byte";
    return file + " is " + size + "; a settings file holds 58 (mview-settings init --force " +
           ShellQuoted(stop.path) + " rewrites it, keeping its first 36 bytes)";
  }
  if (at.step == where::kViewOpen.step) return "cannot open " + file + why;
  if (settings && at.step == where::kSettingsSeek.step) return "cannot seek in " + file + why;
  if (at.step == where::kViewClose.step) return "cannot close " + file + why;
  if (stop.os_error == 0) return "cannot read " + file + ": it ended before a whole record";
  return "cannot read " + file + why;
}

}  // namespace mview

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

// The length of the valid UTF-8 character at the start of `s`, or 0.
size_t Utf8Length(std::string_view s) {
  Utf8Char c = DecodeUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return c.kind == Utf8Char::kChar ? c.length : 0;
}

void AppendHex(std::string& out, unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

}  // namespace

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::string ScreenName(std::string_view name) { return NameCells(name, LocaleIsUtf8()); }

namespace {

// Which bytes of `name` a terminal would take for (part of) a control:
// C0, DEL, and C1 whether as bytes 0x80-0x9F outside a character or as the
// characters U+0080-U+009F.
std::vector<bool> ControlBytes(std::string_view name, bool utf8) {
  std::vector<bool> control(name.size(), false);
  size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      control[i++] = byte < 0x20 || byte == 0x7F;
    } else if (size_t n = utf8 ? Utf8Length(name.substr(i)) : 0; n > 0) {
      const bool c1 = byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
      for (size_t k = 0; k < n; ++k) control[i + k] = c1;
      i += n;
    } else {
      control[i++] = byte < 0xA0;
    }
  }
  return control;
}

}  // namespace

std::string Escaped(std::string_view name, bool utf8) {
  const std::vector<bool> control = ControlBytes(name, utf8);
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (control[i]) {
      AppendHex(out, byte);
    } else {
      if (byte == '\\' || byte == '\'') out += '\\';
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string ShellQuoted(std::string_view name) {
  const std::vector<bool> control = ControlBytes(name, LocaleIsUtf8());
  std::string out = "'";
  for (size_t i = 0; i < name.size(); ++i) {
    if (control[i]) {
      // Out of the quotes, as $'\xHH': the word stays one, the message clean.
      out += "'$'";
      AppendHex(out, static_cast<unsigned char>(name[i]));
      out += "''";
    } else if (name[i] == '\'') {
      out += "'\\''";
    } else {
      out += name[i];
    }
  }
  return out + "'";
}

std::string Escaped(std::string_view name) { return Escaped(name, LocaleIsUtf8()); }

std::string Quoted(std::string_view name) { return "'" + Escaped(name) + "'"; }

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

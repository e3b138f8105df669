#include "tools/settings_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/painter.h"
#include "viewer/settings.h"

namespace mview {
namespace {

constexpr char kUsage[] =
    "Usage: mview-settings show [FILE]\n"
    "       mview-settings set [FILE] colour N ATTR\n"
    "       mview-settings set [FILE] mono N ATTR\n"
    "       mview-settings set [FILE] use-colour 0|1\n"
    "       mview-settings init [FILE]\n"
    "Shows or changes mview's settings file (FILE, default defaults.qvk).\n"
    "N is a colour code 0-9; ATTR an attribute byte 0-255, decimal or 0x hex:\n"
    "bits 0-3 foreground, 4-6 background, 7 blink.\n"
    "Bytes 0-35 and 56 of an existing file are kept as they are.\n";

constexpr const char* kColourNames[16] = {"black",     "blue",          "green",       "cyan",
                                          "red",       "magenta",       "brown",       "light grey",
                                          "dark grey", "light blue",    "light green", "light cyan",
                                          "light red", "light magenta", "yellow",      "white"};

// What the attribute byte looks like, in words: "white on blue, blinking".
std::string DescribeAttribute(uint8_t attr) {
  std::string text =
      std::string(kColourNames[attr & 0x0F]) + " on " + kColourNames[(attr >> 4) & 7];
  if (attr & 0x80) text += ", blinking";
  return text;
}

std::optional<long> Number(const std::string& text, long max) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < 0 || value > max) return std::nullopt;
  return value;
}

// The file's bytes, or nothing with `err` set.
std::optional<std::string> ReadWhole(const std::string& path, std::string& err, bool* missing) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    err += path + ": " + std::strerror(errno) + "\n";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > (1 << 20)) break;  // a settings file is 58 bytes
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err += path + ": " + std::strerror(errno) + "\n";
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return bytes;
}

// Writes `bytes` to a temporary file beside `path` and renames it into
// place, so that a crash never leaves a half-written record.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& err) {
  struct stat st;
  mode_t mode = 0644;
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    err += path + ": cannot write beside it: " + std::strerror(errno) + "\n";
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      ok = false;
    }
  }
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    err += path + ": " + std::strerror(errno) + "\n";
    unlink(temp.c_str());
  }
  return ok;
}

std::string Sample(uint8_t attr, bool colour) {
  if (!colour) return "";
  return " " + AttributeChange(-1, attr, ColourMode::kSixteen) + " Sample " + "\x1b[0m";
}

std::string Show(const std::string& path, const Settings& s, bool colour) {
  std::string out =
      path + ": use-colour " + std::to_string(s.use_colour) +
      (s.use_colour != 0 ? " (the colour table is used)\n" : " (the monochrome table is used)\n");
  auto table = [&](const char* title, const uint8_t* attrs) {
    out += title;
    for (int i = 0; i < 10; ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "  %d  %3u 0x%02X  %-38s", i, attrs[i], attrs[i],
                    DescribeAttribute(attrs[i]).c_str());
      std::string text = line;
      if (!colour) text.erase(text.find_last_not_of(' ') + 1);
      out += text + Sample(attrs[i], colour) + "\n";
    }
  };
  table("colour table (bytes 36-45):\n", s.colour_attr);
  table("mono table (bytes 46-55):\n", s.mono_attr);
  return out;
}

// Loads a record of at least 58 bytes, or nothing with `err` set.
std::optional<std::string> LoadRecord(const std::string& path, std::string& err, bool* missing) {
  std::optional<std::string> bytes = ReadWhole(path, err, missing);
  if (!bytes) return std::nullopt;
  if (bytes->size() < kSettingsSize) {
    err += path + ": too short for a settings record (" + std::to_string(bytes->size()) +
           " bytes, 58 needed)\n";
    return std::nullopt;
  }
  return bytes;
}

// The command line after the command: the file, when named, and the rest.
struct CommandLine {
  std::string path = kSettingsName;
  std::vector<std::string> rest;
};

bool IsField(const std::string& a) {
  return a == "colour" || a == "color" || a == "mono" || a == "use-colour" || a == "use-color";
}

CommandLine Split(const std::vector<std::string>& args) {
  CommandLine line;
  size_t next = 1;
  if (next < args.size() && !IsField(args[next])) line.path = args[next++];
  line.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return line;
}

int Usage(const std::string& why, std::string& err) {
  err += "mview-settings: " + why + "\n" + kUsage;
  return 2;
}

int RunShow(const CommandLine& line, std::string& out, std::string& err, bool colour_samples) {
  if (!line.rest.empty()) return Usage("too many arguments", err);
  bool missing = false;
  std::optional<std::string> bytes = LoadRecord(line.path, err, &missing);
  if (!bytes) return 1;
  Settings s;
  std::memcpy(&s, bytes->data(), kSettingsSize);
  out += Show(line.path, s, colour_samples);
  return 0;
}

// A settings file being changed: its bytes as read, or 58 zeros for a new
// one, and its record, or the defaults for a new one.
struct Edit {
  std::string bytes = std::string(kSettingsSize, '\0');
  Settings settings = DefaultSettings();
};

// Reads the file to change; nothing, with `err` set, when it exists but
// cannot be read as a record.
std::optional<Edit> StartEdit(const std::string& path, std::string& err) {
  Edit edit;
  bool missing = false;
  std::string read_err;
  if (std::optional<std::string> old = LoadRecord(path, read_err, &missing)) {
    edit.bytes = *old;
    std::memcpy(&edit.settings, edit.bytes.data(), kSettingsSize);
  } else if (!missing) {
    err += read_err;
    return std::nullopt;
  }
  return edit;
}

int FinishEdit(const std::string& path, Edit& edit, std::string& err) {
  std::memcpy(edit.bytes.data(), &edit.settings, kSettingsSize);
  return WriteWhole(path, edit.bytes, err) ? 0 : 1;
}

int RunInit(const CommandLine& line, std::string& err) {
  std::optional<Edit> edit = StartEdit(line.path, err);
  if (!edit) return 1;
  if (!line.rest.empty()) return Usage("too many arguments", err);
  SetDefaultTables(edit->settings);
  return FinishEdit(line.path, *edit, err);
}

int RunSet(const CommandLine& line, std::string& err) {
  std::optional<Edit> edit = StartEdit(line.path, err);
  if (!edit) return 1;
  const std::vector<std::string>& rest = line.rest;
  if (rest.empty()) return Usage("set what?", err);
  const std::string& field = rest[0];
  std::optional<long> flag, code, attr;
  if (field == "use-colour" || field == "use-color") {
    if (rest.size() != 2) return Usage("use-colour takes 0 or 1", err);
    flag = Number(rest[1], 1);
    if (!flag) return Usage("use-colour takes 0 or 1, not '" + rest[1] + "'", err);
  } else {
    if (rest.size() != 3) return Usage(field + " takes a code and an attribute", err);
    code = Number(rest[1], 9);
    if (!code) return Usage("colour codes are 0 to 9, not '" + rest[1] + "'", err);
    attr = Number(rest[2], 255);
    if (!attr) return Usage("attributes are 0 to 255, not '" + rest[2] + "'", err);
  }
  if (flag) {
    edit->settings.use_colour = static_cast<uint8_t>(*flag);
  } else {
    uint8_t* table = field == "mono" ? edit->settings.mono_attr : edit->settings.colour_attr;
    table[*code] = static_cast<uint8_t>(*attr);
  }
  return FinishEdit(line.path, *edit, err);
}

}  // namespace

int RunSettingsTool(const std::vector<std::string>& args, std::string& out, std::string& err,
                    bool colour_samples) {
  if (args.empty()) {
    err += kUsage;
    return 2;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    out += kUsage;
    return 0;
  }
  if (command == "--version") {
    out += "mview-settings " MVIEW_VERSION "\n";
    return 0;
  }
  const CommandLine line = Split(args);
  if (command == "show") return RunShow(line, out, err, colour_samples);
  if (command == "init") return RunInit(line, err);
  if (command == "set") return RunSet(line, err);
  return Usage("unknown command '" + command + "'", err);
}

}  // namespace mview

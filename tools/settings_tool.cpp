#include "tools/settings_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "console/painter.h"
#include "tools/settings_file.h"
#include "viewer/messages.h"
#include "viewer/settings.h"

namespace mview {
namespace {

constexpr char kHelp[] =
    "Usage: mview-settings show [FILE]\n"
    "       mview-settings set [FILE] colour N ATTR\n"
    "       mview-settings set [FILE] mono N ATTR\n"
    "       mview-settings set [FILE] use-colour 0|1\n"
    "       mview-settings init [--force] [FILE]\n"
    "Shows or changes mview's settings file (FILE, default defaults.qvk).\n"
    "N is a colour code 0-9; ATTR an attribute byte 0-255, decimal or 0x hex\n"
    "(bits 0-3 foreground, 4-6 background, 7 blink), or in the words show\n"
    "prints: [light ]COLOUR on COLOUR[, blinking], as in 'light red on blue'.\n"
    "set keeps every other byte of the file. init writes a new file with the\n"
    "built-in tables; an existing one only with --force, which rewrites it,\n"
    "whatever its size, keeping its first 36 bytes.\n"
    "-h, --help: this help; -V, --version: the version; -- ends the options.\n";

// One line of usage for a mistake, by the command it was made in.
constexpr char kUsage[] = "Usage: mview-settings show|set|init [FILE] ...";
constexpr char kShowUsage[] = "Usage: mview-settings show [FILE]";
constexpr char kSetUsage[] =
    "Usage: mview-settings set [FILE] colour|mono N ATTR, or set [FILE] use-colour 0|1";
constexpr char kInitUsage[] = "Usage: mview-settings init [--force] [FILE]";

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

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The colour of `name` among the first `count` colours, in the words
// DescribeAttribute() uses ("grey" also as "gray"); -1 for none.
int ColourNamed(std::string name, int count) {
  if (size_t gray = name.find("gray"); gray != std::string::npos) name.replace(gray, 4, "grey");
  for (int c = 0; c < count; ++c) {
    if (name == kColourNames[c]) return c;
  }
  return -1;
}

// An attribute in the words DescribeAttribute() gives, read back in any
// case and spacing: "light red on blue", "White on black, blinking".
std::optional<long> AttributeInWords(std::string_view text) {
  // The words, lower case, one space between each; a comma its own word.
  std::vector<std::string> words;
  std::string word;
  for (char c : Lower(text) + " ") {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (c == ',') words.push_back(",");
    } else {
      word += c;
    }
  }
  bool blinking = false;
  if (!words.empty() && words.back() == "blinking") {
    blinking = true;
    words.pop_back();
    if (!words.empty() && words.back() == ",") words.pop_back();
  }
  const auto on = std::find(words.begin(), words.end(), "on");
  if (on == words.end()) return std::nullopt;
  auto joined = [](auto from, auto to) {
    std::string name;
    for (auto w = from; w != to; ++w) name += (name.empty() ? "" : " ") + *w;
    return name;
  };
  const int foreground = ColourNamed(joined(words.begin(), on), 16);
  const int background = ColourNamed(joined(on + 1, words.end()), 8);
  if (foreground < 0 || background < 0) return std::nullopt;
  return foreground | background << 4 | (blinking ? 0x80 : 0);
}

// A number as the manual gives it: decimal digits, or hexadecimal digits
// after 0x; at most `max`.
std::optional<long> Number(const std::string& text, long max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  long value = 0;
  for (char c : digits) {
    int digit = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (value > max) return std::nullopt;
  return value;
}

std::string Sample(uint8_t attr, bool colour) {
  if (!colour) return "";
  return " " + AttributeChange(-1, attr, ColourMode::kSixteen) + " Sample " + "\x1b[0m";
}

std::string Show(const std::string& path, const Settings& s, bool colour) {
  std::string out =
      Escaped(path) + ": use-colour " + std::to_string(s.use_colour) +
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

// The command line after the command: the file, when named, and the rest.
struct CommandLine {
  std::string path = kSettingsName;
  bool named = false;  // the file was named, not the default
  bool force = false;  // init --force
  std::vector<std::string> rest;
};

// A command to offer in a message, the file named as the shell reads it.
std::string InitCommand(const CommandLine& line, bool force) {
  std::string command = force ? "mview-settings init --force" : "mview-settings init";
  if (!line.named) return command;
  if (line.path[0] == '-') command += " --";  // not to be read as an option
  return command + " " + ShellQuoted(line.path);
}

std::string TooShort(const CommandLine& line, size_t size) {
  return "mview-settings: " + Quoted(line.path) + " is too short for a settings record (" +
         std::to_string(size) + (size == 1 ? " byte" : " bytes") + ", 58 needed); " +
         InitCommand(line, true) + " rewrites it, keeping its first 36 bytes\n";
}

// Loads a record of at least 58 bytes, or nothing with `err` set.
std::optional<std::string> LoadRecord(const CommandLine& line, std::string& err) {
  bool missing = false;
  std::string why;
  std::optional<std::string> bytes = ReadSettingsFile(line.path, why, &missing);
  if (!bytes) {
    // A link that leads nowhere is there, and init would not write through it.
    struct stat link;
    if (missing && lstat(line.path.c_str(), &link) == 0) missing = false;
    err += missing ? "mview-settings: there is no " + Quoted(line.path) + " (" +
                         InitCommand(line, false) + " writes one with the built-in tables)\n"
                   : why;
    return std::nullopt;
  }
  if (bytes->size() < kSettingsSize) {
    err += TooShort(line, bytes->size());
    return std::nullopt;
  }
  return bytes;
}

bool IsField(const std::string& a) {
  return a == "colour" || a == "color" || a == "mono" || a == "use-colour" || a == "use-color";
}

int Usage(const std::string& why, const char* usage, std::string& err) {
  err += "mview-settings: " + why + "\n" + usage + "; see 'mview-settings --help'\n";
  return 2;
}

int RunShow(const CommandLine& line, std::string& out, std::string& err, bool colour_samples) {
  if (!line.rest.empty()) return Usage("too many arguments", kShowUsage, err);
  std::optional<std::string> bytes = LoadRecord(line, err);
  if (!bytes) return 1;
  Settings s;
  std::memcpy(&s, bytes->data(), kSettingsSize);
  out += Show(line.path, s, colour_samples);
  return 0;
}

// A settings file being changed: the file, and its record, or the
// defaults for a new one.
struct Edit {
  EditedFile file;
  Settings settings = DefaultSettings();
};

// Reads the file to change; nothing, with `err` set, when it may not be
// changed or exists but holds no record.
std::optional<Edit> StartEdit(const CommandLine& line, std::string& err) {
  std::optional<EditedFile> file = StartEditing(line.path, err);
  if (!file) return std::nullopt;
  Edit edit{std::move(*file), DefaultSettings()};
  if (edit.file.exists) {
    if (edit.file.bytes.size() < kSettingsSize) {
      err += TooShort(line, edit.file.bytes.size());
      return std::nullopt;
    }
    std::memcpy(&edit.settings, edit.file.bytes.data(), kSettingsSize);
  }
  return edit;
}

// Writes the record over the first 58 bytes, every other byte kept; a new
// file gets zeros in the bytes that are not the tool's.
int FinishEdit(Edit& edit, std::string& err) {
  std::string bytes = edit.file.exists ? edit.file.bytes : std::string(kSettingsSize, '\0');
  std::memcpy(bytes.data(), &edit.settings, kSettingsSize);
  return Replace(edit.file, bytes, err) ? 0 : 1;
}

// A new file with the built-in tables; an existing one, of any size, only
// with --force: then it is rewritten as one record, its first 36 bytes kept
// as far as they go, the built-in bytes after them.
int RunInit(const CommandLine& line, std::string& err) {
  if (!line.rest.empty()) return Usage("too many arguments", kInitUsage, err);
  std::optional<EditedFile> file = StartEditing(line.path, err);
  if (!file) return 1;
  if (file->exists && !line.force) {
    if (file->bytes.size() < kSettingsSize) {
      err += TooShort(line, file->bytes.size());
    } else {
      err += "mview-settings: " + Quoted(line.path) + " exists already; " +
             InitCommand(line, true) +
             " rewrites it with the built-in tables, keeping its first 36 bytes\n";
    }
    return 1;
  }
  Settings settings = DefaultSettings();
  if (file->exists) {
    std::memcpy(settings.unused, file->bytes.data(),
                std::min(file->bytes.size(), sizeof settings.unused));
  }
  const std::string bytes(reinterpret_cast<const char*>(&settings), kSettingsSize);
  return Replace(*file, bytes, err) ? 0 : 1;
}

int RunSet(const CommandLine& line, std::string& err) {
  // The command line is checked before the file is looked at.
  const std::vector<std::string>& rest = line.rest;
  if (rest.empty()) return Usage("set what?", kSetUsage, err);
  const std::string& field = rest[0];
  std::optional<long> flag, code, attr;
  if (field == "use-colour" || field == "use-color") {
    if (rest.size() != 2) return Usage("use-colour takes 0 or 1", kSetUsage, err);
    flag = Number(rest[1], 1);
    if (!flag) return Usage("use-colour takes 0 or 1, not " + Quoted(rest[1]), kSetUsage, err);
  } else {
    if (!IsField(field)) return Usage("unknown field " + Quoted(field), kSetUsage, err);
    if (rest.size() < 3) return Usage(field + " takes a code and an attribute", kSetUsage, err);
    code = Number(rest[1], 9);
    if (!code) return Usage("colour codes are 0 to 9, not " + Quoted(rest[1]), kSetUsage, err);
    // A number is one argument; words may come quoted as one or unquoted.
    std::string value = rest[2];
    for (size_t k = 3; k < rest.size(); ++k) value += " " + rest[k];
    attr = rest.size() == 3 ? Number(value, 255) : std::nullopt;
    if (!attr) attr = AttributeInWords(value);
    if (!attr) {
      return Usage("attributes are 0 to 255 or words such as 'light red on blue', not " +
                       Quoted(value),
                   kSetUsage, err);
    }
  }
  std::optional<Edit> edit = StartEdit(line, err);
  if (!edit) return 1;
  if (flag) {
    edit->settings.use_colour = static_cast<uint8_t>(*flag);
  } else {
    uint8_t* table = field == "mono" ? edit->settings.mono_attr : edit->settings.colour_attr;
    table[*code] = static_cast<uint8_t>(*attr);
  }
  return FinishEdit(*edit, err);
}

}  // namespace

int RunSettingsTool(const std::vector<std::string>& args, std::string& out, std::string& err,
                    bool colour_samples) {
  if (args.empty()) return Usage("show, set or init?", kUsage, err);
  const std::string& command = args[0];
  const bool show = command == "show", set = command == "set", init = command == "init";
  const char* usage = show ? kShowUsage : set ? kSetUsage : init ? kInitUsage : kUsage;
  // Options stand first, or right after the command; -- ends them, so that
  // the file may be "-x".
  CommandLine line;
  size_t next = show || set || init ? 1 : 0;
  for (; next < args.size() && args[next].size() > 1 && args[next][0] == '-'; ++next) {
    const std::string& option = args[next];
    if (option == "-h" || option == "--help") {
      out += kHelp;
      return 0;
    }
    if (option == "-V" || option == "--version") {
      out += "mview-settings " MVIEW_VERSION "\n";
      return 0;
    }
    if (option == "--") {
      ++next;
      break;
    }
    if (init && option == "--force") {
      line.force = true;
      continue;
    }
    return Usage("unknown option " + Quoted(option), usage, err);
  }
  if (!show && !set && !init) {
    if (next == args.size()) return Usage("show, set or init?", kUsage, err);
    return Usage("unknown command " + Quoted(args[next]), kUsage, err);
  }
  if (next < args.size() && !(set && IsField(args[next]))) {
    line.path = args[next++];
    line.named = true;
  }
  line.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  if (show) return RunShow(line, out, err, colour_samples);
  if (init) return RunInit(line, err);
  return RunSet(line, err);
}

}  // namespace mview

// Any command line for mview-settings, run against a settings file with
// bytes of its own past the record: the tool answers 0, 1 or 2, never
// touches a byte that is not a field, never changes the file's size (but
// for init --force, which rewrites it as one record keeping its first 36
// bytes), sets a colour exactly when the number reads as the manual says,
// and writes no control byte from its arguments into a message.
//
// Every argument may name a file, so none may lead out of the target's own
// directory: an absolute name or one with a ".." component is passed over,
// and the directory holds no link, so a relative name stays beneath it.
// Directory parts are still fuzzed through "sub/", a directory of its own.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/settings_tool.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    std::string made_name = mview::fuzz::TempTemplate("args");
    char* name = made_name.data();
    if (mkdtemp(name) == nullptr) std::abort();
    if (chdir(name) != 0) std::abort();
    return std::string(name);
  }();
  return dir;
}

// Whether `name`, taken relative to the target's directory, stays beneath it.
bool StaysInside(const std::string& name) {
  if (!name.empty() && name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// Everything but the settings file and "sub/" goes, and "sub/" is emptied,
// so that each run starts alike.
void Tidy() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(".", error)) {
    const std::string name = entry.path().filename().string();
    if (name != "defaults.qvk" && name != "sub") fs::remove_all(entry.path(), error);
  }
  for (const auto& entry : fs::directory_iterator("sub", error)) fs::remove_all(entry.path(), error);
  if (!fs::is_directory(fs::symlink_status("sub", error))) {
    fs::remove_all("sub", error);
    fs::create_directory("sub", error);
  }
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manual's reading of a number: decimal, or hexadecimal after 0x.
long Reference(const std::string& text) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8) return -1;
  long value = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9'           ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
    if (d < 0) return -1;
    value = value * (hex ? 16 : 10) + d;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Dir();
  std::string original(80, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 13 + 1);
  {
    std::ofstream out("defaults.qvk", std::ios::binary | std::ios::trunc);
    out << original;
  }
  // Arguments are separated by NUL bytes; no file names but the default.
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() < 8; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  for (const std::string& arg : args) {
    if (!StaysInside(arg)) return 0;
  }
  Tidy();
  std::string out, err;
  int status = mview::RunSettingsTool(args, out, err, false);
  if (status < 0 || status > 2) std::abort();
  for (char c : err) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) std::abort();
  }
  std::string now = Read("defaults.qvk");
  if (now.empty()) return 0;  // another name was written instead: nothing to compare
  if (!args.empty() && args[0] == "init" && now != original) {
    // init --force rewrites the file as one record, keeping its first 36 bytes.
    if (now.size() != 58 || now.compare(0, 36, original, 0, 36) != 0) std::abort();
    return 0;
  }
  if (now.size() != original.size()) std::abort();
  for (size_t i = 0; i < now.size(); ++i) {
    bool field = (i >= 36 && i < 56) || i == 57;
    if (!field && now[i] != original[i]) std::abort();
  }
  if (args.size() == 4 && args[0] == "set" && args[1] == "colour") {
    long code = Reference(args[2]), attr = Reference(args[3]);
    bool valid = code >= 0 && code <= 9 && attr >= 0 && attr <= 255;
    if (valid != (status == 0)) std::abort();
    if (valid && static_cast<uint8_t>(now[36 + code]) != attr) std::abort();
  }
  return 0;
}

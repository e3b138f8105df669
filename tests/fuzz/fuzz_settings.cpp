// A settings file of any length and content: shorter than 58 bytes stops
// with error 100 at the read; otherwise the record is its first 58 bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/scripted_terminal.h"
#include "viewer/settings.h"
#include "tests/fuzz/fuzz_temp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  static const std::string dir = [] {
    std::string made_name = mview::fuzz::TempTemplate("settings");
    char* name = made_name.data();
    std::string made = mkdtemp(name);
    if (chdir(made.c_str()) != 0) std::abort();
    return made;
  }();
  {
    std::ofstream out(std::string(kSettingsName), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  Settings settings;
  try {
    settings = LoadSettings(console);
  } catch (const FailureStop& stop) {
    if (size >= kSettingsSize || stop.number != 100) std::abort();
    if (stop.where.routine != where::kSettingsRead.routine) std::abort();
    return 0;
  }
  if (size < kSettingsSize) std::abort();
  if (std::memcmp(&settings, data, kSettingsSize) != 0) std::abort();
  if (!terminal.inline_text.empty()) std::abort();
  return 0;
}

#include "viewer/settings.h"

#include <cstring>

#include "files/text_file.h"
#include "viewer/listable.h"

namespace mview {

void SetDefaultTables(Settings& s) {
  static constexpr uint8_t kColour[10] = {7, 11, 14, 5, 31, 2, 140, 9, 1, 15};
  static constexpr uint8_t kMono[10] = {1, 9, 9, 9, 16, 9, 137, 1, 1, 9};
  std::memcpy(s.colour_attr, kColour, sizeof kColour);
  std::memcpy(s.mono_attr, kMono, sizeof kMono);
  s.use_colour = 1;
}

Settings DefaultSettings() {
  Settings s;
  std::memset(&s, 0, sizeof s);
  SetDefaultTables(s);
  return s;
}

Settings LoadSettings(Console& console) {
  // Looked up directly, with no directory scan: "defaults.qvk", and only
  // when no entry has that name, "DEFAULTS.QVK".
  SearchRecord found;
  const bool exists = FindEntry(kSettingsName, found) || FindEntry(kSettingsUpperName, found);
  if (exists && IsListableEntry(found.attr)) {
    // Read only: the program never writes the settings, so a read-only file
    // serves as well as any.
    uint8_t record[kSettingsSize];
    try {
      RecordFile file;
      file.Open(found.name, kSettingsSize, where::kSettingsOpen);
      file.Seek(0, where::kSettingsSeek);
      file.Read(record, where::kSettingsRead);
      file.Close(where::kSettingsClose);
    } catch (FailureStop& stop) {
      stop.path = found.name;
      throw;
    }
    Settings s;
    std::memcpy(&s, record, kSettingsSize);
    return s;
  }
  console.WriteLineEnd();
  return DefaultSettings();
}

}  // namespace mview

#include <cstring>

#include "files/text_file.h"
#include "viewer/viewer.h"

namespace mview {

void SetDefaultTables(Settings& s) {
  static constexpr uint8_t kColour[10] = {7, 11, 14, 5, 31, 2, 140, 9, 1, 15};
  static constexpr uint8_t kMono[10] = {1, 9, 9, 9, 16, 9, 137, 1, 1, 9};
  std::memcpy(s.ColourAttr, kColour, sizeof kColour);
  std::memcpy(s.MonoAttr, kMono, sizeof kMono);
  s.UseColour = 1;
}

Settings DefaultSettings() {
  Settings s;
  std::memset(&s, 0, sizeof s);
  SetDefaultTables(s);
  return s;
}

void LoadSettings(Console& console) {
  SearchRecord found;
  if (FileExists(kSettingsName, &found)) {
    // Read only: the program never writes the settings, so a read-only file
    // serves as well as any.
    RecordFile file;
    file.Open(found.name, kSettingsSize, where::kSettingsOpen);
    file.Seek(0, where::kSettingsSeek);
    uint8_t record[kSettingsSize];
    file.Read(record, where::kSettingsRead);
    file.Close(where::kSettingsClose);
    std::memcpy(&SettingsRecord, record, kSettingsSize);
    return;
  }
  console.WriteLineEnd();
  SetDefaultTables(SettingsRecord);  // bytes 0-35 and 56 are left as they are
}

}  // namespace mview

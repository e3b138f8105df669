// The viewer program: its globals and routines.
#ifndef MVIEW_VIEWER_VIEWER_H_
#define MVIEW_VIEWER_VIEWER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/failure.h"
#include "files/search.h"

namespace mview {

/// The 58-byte record of the settings file, field for field.
struct Settings {
  uint8_t Unused[36];      // kept as read, never interpreted
  uint8_t ColourAttr[10];  // attribute of colour codes 0-9 on colour screens
  uint8_t MonoAttr[10];    // the same on monochrome screens
  uint8_t Unused2;         // kept as read, never interpreted
  uint8_t UseColour;       // nonzero: ColourAttr; 0: MonoAttr
};
static_assert(sizeof(Settings) == 58);

inline constexpr size_t kSettingsSize = sizeof(Settings);
inline constexpr char kSettingsName[] = "defaults.qvk";

// The program's globals, alive for the whole run.
extern Settings SettingsRecord;
extern std::string FileSpec;
extern bool QuitRequested;
extern SearchRecord GlobalSearch;
extern uint8_t ListedCount;

/// Where each input/output check of the viewer stands in the report.
namespace where {
inline constexpr Location kSettingsOpen{0x0002, 0x0001};
inline constexpr Location kSettingsSeek{0x0002, 0x0002};
inline constexpr Location kSettingsRead{0x0002, 0x0003};
inline constexpr Location kSettingsClose{0x0002, 0x0004};
inline constexpr Location kViewOpen{0x0003, 0x0001};
inline constexpr Location kViewEndTest{0x0003, 0x0002};
inline constexpr Location kViewReadLine{0x0003, 0x0003};
inline constexpr Location kViewClose{0x0003, 0x0004};
}  // namespace where

/// An entry is listed, opened or counted as found unless its attribute byte
/// is exactly 1, 2, 4, 8 or 16.
bool IsListableEntry(uint8_t attribute);

/// Whether `name` matches a listable entry. Searches on past entries that
/// are not listable; `found`, when given, receives the first listable one.
bool FileExists(std::string_view name, SearchRecord* found = nullptr);

/// Fills SettingsRecord from "defaults.qvk" or the built-in defaults.
void LoadSettings(Console& console);
/// The built-in settings: the default tables and flag, zeros elsewhere.
Settings DefaultSettings();
/// Sets the colour and mono tables and the flag to the built-in ones and
/// leaves bytes 0-35 and 56 alone.
void SetDefaultTables(Settings& s);

/// Clears the screen and draws the marked-up file at `path`.
void ViewFile(Console& console, std::string_view path);

/// Lists the listable entries matching `mask`, 20 columns to a name.
void ShowDirectory(Console& console, std::string_view mask);

/// The whole program after the console has started: returns the exit
/// status of a normal end. Failures leave as FailureStop, breaks as
/// BreakStop.
int RunViewer(Console& console, const std::vector<std::string>& args);

}  // namespace mview

#endif  // MVIEW_VIEWER_VIEWER_H_

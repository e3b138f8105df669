// The settings file, "defaults.qvk": one 58-byte record that chooses the
// attributes of the ten colour codes.
#ifndef MVIEW_VIEWER_SETTINGS_H_
#define MVIEW_VIEWER_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/console.h"
#include "files/failure.h"

namespace mview {

/// The record of the settings file, field for field.
struct Settings {
  uint8_t unused[36];       // kept as read, never interpreted
  uint8_t colour_attr[10];  // attribute of colour codes 0-9 on colour screens
  uint8_t mono_attr[10];    // the same on monochrome screens
  uint8_t unused2;          // kept as read, never interpreted
  uint8_t use_colour;       // nonzero: colour_attr; 0: mono_attr
};
static_assert(sizeof(Settings) == 58);

inline constexpr size_t kSettingsSize = sizeof(Settings);
inline constexpr char kSettingsName[] = "defaults.qvk";
inline constexpr char kSettingsUpperName[] = "DEFAULTS.QVK";

/// The ten attributes the display draws colour codes 0-9 in.
using ColourTable = std::span<const uint8_t, 10>;

/// The table `settings` chooses: colour or mono.
inline ColourTable ChosenTable(const Settings& settings) {
  return settings.use_colour != 0 ? ColourTable(settings.colour_attr)
                                  : ColourTable(settings.mono_attr);
}

/// Where each input/output check of the settings stands in the report.
namespace where {
inline constexpr Location kSettingsOpen{0x0002, 0x0001};
inline constexpr Location kSettingsSeek{0x0002, 0x0002};
inline constexpr Location kSettingsRead{0x0002, 0x0003};
inline constexpr Location kSettingsClose{0x0002, 0x0004};
}  // namespace where

/// The settings from "defaults.qvk" in the current directory, or the
/// built-in ones (after writing a line end) when it is absent.
Settings LoadSettings(Console& console);
/// The built-in settings: the default tables and flag, zeros elsewhere.
Settings DefaultSettings();
/// Sets the colour and mono tables and the flag to the built-in ones and
/// leaves bytes 0-35 and 56 alone.
void SetDefaultTables(Settings& s);

}  // namespace mview

#endif  // MVIEW_VIEWER_SETTINGS_H_

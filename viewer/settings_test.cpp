#include "viewer/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/support/headless.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

struct Loaded {
  Settings settings;
  int failure = 0;  // error number of a failure stop, 0 for none
  Location where{0, 0};
  std::string inline_text;
};

Loaded Load() {
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  Loaded result;
  std::memset(&result.settings, 0xEE, sizeof result.settings);
  try {
    result.settings = LoadSettings(console);
  } catch (const FailureStop& stop) {
    result.failure = stop.number;
    result.where = stop.where;
  }
  result.inline_text = terminal.inline_text;
  return result;
}

std::string Record(uint8_t fill, uint8_t use_colour) {
  std::string r(58, static_cast<char>(fill));
  for (int i = 0; i < 10; ++i) {
    r[36 + i] = static_cast<char>(100 + i);
    r[46 + i] = static_cast<char>(200 + i);
  }
  r[57] = static_cast<char>(use_colour);
  return r;
}

TEST(SettingsTest, AbsentFileGivesTheDefaultsAndOneEmptyLine) {
  ScopedTempDir dir;
  Loaded l = Load();
  EXPECT_EQ(l.failure, 0);
  EXPECT_EQ(l.inline_text, "\r\n");
  const uint8_t kColour[10] = {7, 11, 14, 5, 31, 2, 140, 9, 1, 15};
  const uint8_t kMono[10] = {1, 9, 9, 9, 16, 9, 137, 1, 1, 9};
  EXPECT_EQ(0, std::memcmp(l.settings.colour_attr, kColour, 10));
  EXPECT_EQ(0, std::memcmp(l.settings.mono_attr, kMono, 10));
  EXPECT_EQ(l.settings.use_colour, 1);
}

TEST(SettingsTest, FileLengthsGiveTheRecordOrError100) {
  for (size_t length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    ScopedTempDir dir;
    std::string content = Record(static_cast<uint8_t>(length), 2) + std::string(200, 'z');
    dir.Write("defaults.qvk", content.substr(0, length));
    Loaded l = Load();
    EXPECT_EQ(l.inline_text, "");
    if (length < 58) {
      EXPECT_EQ(l.failure, 100);
      EXPECT_EQ(l.where.routine, where::kSettingsRead.routine);
      EXPECT_EQ(l.where.step, where::kSettingsRead.step);
    } else {
      EXPECT_EQ(l.failure, 0);
      EXPECT_EQ(0, std::memcmp(&l.settings, content.data(), 58));
    }
  }
}

TEST(SettingsTest, EntriesThatCannotBeShownCountAsAbsent) {
  ScopedTempDir dir;
  dir.Mkdir("defaults.qvk");
  Loaded l = Load();
  EXPECT_EQ(l.failure, 0);
  EXPECT_EQ(l.inline_text, "\r\n");
  EXPECT_EQ(l.settings.use_colour, 1);
}

TEST(SettingsTest, OnlyTheTwoNamesAreLookedFor) {
  ScopedTempDir dir;
  dir.Write("Defaults.Qvk", Record(0, 0));  // another mixture of case
  Loaded l = Load();
  EXPECT_EQ(l.inline_text, "\r\n");  // the built-in settings
  EXPECT_EQ(l.settings.use_colour, 1);
}

TEST(SettingsTest, ReadOnlyAndUppercaseFilesAreRead) {
  ScopedTempDir dir;
  std::string path = dir.Write("DEFAULTS.QVK", Record(0, 0));
  chmod(path.c_str(), 0444);  // attribute 33: shown, and read, not refused
  Loaded l = Load();
  EXPECT_EQ(l.failure, 0);
  EXPECT_EQ(l.settings.use_colour, 0);
  EXPECT_EQ(l.settings.mono_attr[9], 209);
}

}  // namespace
}  // namespace mview

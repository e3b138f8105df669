#include "tools/settings_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "viewer/settings.h"

namespace mview {
namespace {

struct Ran {
  int status;
  std::string out, err;
};

Ran Tool(const std::vector<std::string>& args) {
  Ran r{0, "", ""};
  r.status = RunSettingsTool(args, r.out, r.err, false);
  return r;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SettingsToolTest, InitWritesTheDefaultsWithZerosInTheUnusedBytes) {
  ScopedTempDir dir;
  EXPECT_EQ(Tool({"init"}).status, 0);
  std::string bytes = Read("defaults.qvk");
  ASSERT_EQ(bytes.size(), 58u);
  Settings d = DefaultSettings();
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&d), 58));
  EXPECT_EQ(bytes.substr(0, 36), std::string(36, '\0'));
}

TEST(SettingsToolTest, SetChangesOneFieldAndKeepsEveryOtherByte) {
  ScopedTempDir dir;
  std::string original;
  for (int i = 0; i < 70; ++i) original += static_cast<char>(i * 7);  // 12 bytes past the record
  dir.Write("own.qvk", original);
  struct Case {
    std::vector<std::string> args;
    size_t offset;
    char value;
  };
  const Case kCases[] = {
      {{"set", "own.qvk", "colour", "3", "0x1F"}, 39, 0x1F},
      {{"set", "own.qvk", "mono", "9", "137"}, 55, static_cast<char>(137)},
      {{"set", "own.qvk", "use-colour", "0"}, 57, 0},
      {{"set", "own.qvk", "color", "0", "0"}, 36, 0},
  };
  std::string want = original;
  for (const Case& c : kCases) {
    Ran r = Tool(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    want[c.offset] = c.value;
    EXPECT_EQ(Read("own.qvk"), want);
  }
  // init resets the tables and the flag only.
  EXPECT_EQ(Tool({"init", "own.qvk"}).status, 0);
  std::string after = Read("own.qvk");
  EXPECT_EQ(after.substr(0, 36), original.substr(0, 36));
  EXPECT_EQ(after[56], original[56]);
  EXPECT_EQ(after.substr(58), original.substr(58));
  EXPECT_EQ(after[57], 1);
}

TEST(SettingsToolTest, BadArgumentsAndShortFilesAreRefusedClearly) {
  ScopedTempDir dir;
  dir.Write("short.qvk", std::string(57, 'x'));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case kCases[] = {
      {{}, 2, "Usage:"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"set", "colour", "10", "7"}, 2, "colour codes are 0 to 9, not '10'"},
      {{"set", "colour", "1", "256"}, 2, "attributes are 0 to 255, not '256'"},
      {{"set", "colour", "1", "x"}, 2, "attributes are 0 to 255, not 'x'"},
      {{"set", "use-colour", "2"}, 2, "use-colour takes 0 or 1, not '2'"},
      {{"set", "mono", "1"}, 2, "mono takes a code and an attribute"},
      {{"show", "a", "b"}, 2, "too many arguments"},
      {{"show", "short.qvk"},
       1,
       "short.qvk: too short for a settings record (57 bytes, 58 needed)"},
      {{"set", "short.qvk", "colour", "1", "7"}, 1, "too short"},
      {{"show", "missing.qvk"}, 1, "missing.qvk: No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Ran r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read("short.qvk"), std::string(57, 'x'));  // untouched
}

TEST(SettingsToolTest, ShowListsBothTablesInWords) {
  ScopedTempDir dir;
  Tool({"init"});
  Ran r = Tool({"show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("defaults.qvk: use-colour 1 (the colour table is used)"), std::string::npos);
  EXPECT_NE(r.out.find("colour table (bytes 36-45):\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  4   31 0x1F  white on blue\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mono table (bytes 46-55):\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  6  137 0x89  light blue on black, blinking\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no colours off a terminal
}

TEST(SettingsToolTest, WritesKeepTheFileModeAndLeaveNoTemporaryFile) {
  ScopedTempDir dir;
  Tool({"init"});
  chmod("defaults.qvk", 0600);
  EXPECT_EQ(Tool({"set", "colour", "1", "2"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat("defaults.qvk", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(system("test $(ls | wc -l) -eq 1"), 0);
}

}  // namespace
}  // namespace mview

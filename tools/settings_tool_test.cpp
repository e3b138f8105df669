#include "tools/settings_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "tools/settings_file.h"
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

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name.compare(0, 3, "~MV") == 0) names.push_back(name);  // a temporary
  }
  return names;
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
}

// init makes a new file; over an existing one it is refused, nothing
// touched, unless --force says to rewrite it.
TEST(SettingsToolTest, InitOverAnExistingFileNeedsForce) {
  ScopedTempDir dir;
  std::string original(70, 'x');
  dir.Write("own.qvk", original);
  dir.Write("defaults.qvk", original.substr(0, 58));
  const std::pair<std::vector<std::string>, std::string> kCases[] = {
      {{"init", "own.qvk"},
       "mview-settings: 'own.qvk' exists already; mview-settings init --force 'own.qvk' rewrites "
       "it with the built-in tables, keeping its first 36 bytes\n"},
      {{"init"},
       "mview-settings: 'defaults.qvk' exists already; mview-settings init --force rewrites it "
       "with the built-in tables, keeping its first 36 bytes\n"},
  };
  for (const auto& [args, message] : kCases) {
    Ran r = Tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
  }
  EXPECT_EQ(Read("own.qvk"), original);
  EXPECT_EQ(Read("defaults.qvk"), original.substr(0, 58));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A mistake on the command line: what is wrong, one line of usage for the
// command it was made in, the pointer to --help, status 2, nothing touched.
TEST(SettingsToolTest, AMistakeGetsOneUsageLineAndStatusTwo) {
  ScopedTempDir dir;
  dir.Write("short.qvk", std::string(57, 'x'));
  const std::string kSee = "; see 'mview-settings --help'\n";
  const std::string kWords = "attributes are 0 to 255 or words such as 'light red on blue', not ";
  const std::string kSet =
      "Usage: mview-settings set [FILE] colour|mono N ATTR, or set [FILE] use-colour 0|1";
  struct Case {
    std::vector<std::string> args;
    std::string why;
    std::string usage;
  };
  const Case kCases[] = {
      {{}, "show, set or init?", "Usage: mview-settings show|set|init [FILE] ..."},
      {{"frobnicate"},
       "unknown command 'frobnicate'",
       "Usage: mview-settings show|set|init [FILE] ..."},
      {{"-x"}, "unknown option '-x'", "Usage: mview-settings show|set|init [FILE] ..."},
      {{"show", "--force"}, "unknown option '--force'", "Usage: mview-settings show [FILE]"},
      {{"init", "-f", "short.qvk"},
       "unknown option '-f'",
       "Usage: mview-settings init [--force] [FILE]"},
      {{"init", "a", "b"}, "too many arguments", "Usage: mview-settings init [--force] [FILE]"},
      {{"set", "colour", "10", "7"}, "colour codes are 0 to 9, not '10'", kSet},
      {{"set", "colour", "1", "256"}, kWords + "'256'", kSet},
      {{"set", "colour", "1", "x"}, kWords + "'x'", kSet},
      {{"set", "colour", "1", "-1"}, kWords + "'-1'", kSet},
      {{"set", "colour", "1", "light", "red"}, kWords + "'light red'", kSet},
      {{"set", "colour", "1", "red on light red"}, kWords + "'red on light red'", kSet},
      {{"set", "colour", "1", "red on dark grey"}, kWords + "'red on dark grey'", kSet},
      {{"set", "colour", "1", "pink on black"}, kWords + "'pink on black'", kSet},
      {{"set", "colour", "1", "red", "on", "blue,", "flashing"},
       kWords + "'red on blue, flashing'",
       kSet},
      {{"set", "use-colour", "2"}, "use-colour takes 0 or 1, not '2'", kSet},
      {{"set", "mono", "1"}, "mono takes a code and an attribute", kSet},
      {{"set", "short.qvk"}, "set what?", kSet},
      {{"show", "a", "b"}, "too many arguments", "Usage: mview-settings show [FILE]"},
      {{"set", "x.qvk", "bogus", "1", "7"}, "unknown field 'bogus'", kSet},
      {{"set", "colour", "1", "\x1b[2J"}, kWords + "'\\x1B[2J'", kSet},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Ran r = Tool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mview-settings: " + c.why + "\n" + c.usage + kSee);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Read("short.qvk"), std::string(57, 'x'));  // untouched
  EXPECT_FALSE(std::filesystem::exists("defaults.qvk"));
  EXPECT_FALSE(std::filesystem::exists("x.qvk"));
}

TEST(SettingsToolTest, HelpAndVersionStandAnywhereAnOptionMay) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"set", "--help"}}) {
    Ran r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: mview-settings show [FILE]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("init [--force] [FILE]"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"show", "-V"}}) {
    Ran r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("mview-settings ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find_first_not_of("0123456789.", 15), r.out.size() - 1) << r.out;  // "1.0.0\n"
  }
}

// A file that cannot serve says what would mend it, as a command to paste.
TEST(SettingsToolTest, AMissingOrShortFilePointsToInit) {
  ScopedTempDir dir;
  dir.Write("short.qvk", std::string(57, 'x'));
  dir.Write("it's.qvk", std::string(1, 'x'));
  dir.Write("-dash.qvk", std::string(40, 'x'));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{"show", "missing.qvk"},
       "mview-settings: there is no 'missing.qvk' (mview-settings init 'missing.qvk' writes one "
       "with the built-in tables)\n"},
      {{"show"},
       "mview-settings: there is no 'defaults.qvk' (mview-settings init writes one with the "
       "built-in tables)\n"},
      {{"show", "short.qvk"},
       "mview-settings: 'short.qvk' is too short for a settings record (57 bytes, 58 needed); "
       "mview-settings init --force 'short.qvk' rewrites it, keeping its first 36 bytes\n"},
      {{"set", "short.qvk", "colour", "1", "7"},
       "mview-settings: 'short.qvk' is too short for a settings record (57 bytes, 58 needed); "
       "mview-settings init --force 'short.qvk' rewrites it, keeping its first 36 bytes\n"},
      {{"init", "it's.qvk"},
       "mview-settings: 'it\\'s.qvk' is too short for a settings record (1 byte, 58 needed); "
       "mview-settings init --force 'it'\\''s.qvk' rewrites it, keeping its first 36 bytes\n"},
      {{"init", "--", "-dash.qvk"},
       "mview-settings: '-dash.qvk' is too short for a settings record (40 bytes, 58 needed); "
       "mview-settings init --force -- '-dash.qvk' rewrites it, keeping its first 36 bytes\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Ran r = Tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Read("short.qvk"), std::string(57, 'x'));
  EXPECT_FALSE(std::filesystem::exists("missing.qvk"));
  // A link that leads nowhere is not offered to init, which refuses it.
  ASSERT_EQ(symlink("nowhere.qvk", "link.qvk"), 0);
  Ran r = Tool({"show", "link.qvk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("init"), std::string::npos) << r.err;
}

// init --force makes a file of any size one record: its first 36 bytes as
// far as they go, zeros up to the tables, the built-in bytes after them.
TEST(SettingsToolTest, InitForceRewritesAFileOfAnySizeAsOneRecord) {
  std::string pattern;
  for (int i = 0; i < 70; ++i) pattern += static_cast<char>(0x40 + i);
  const Settings d = DefaultSettings();
  const std::string defaults(reinterpret_cast<const char*>(&d), 58);
  for (size_t size : {size_t{0}, size_t{1}, size_t{35}, size_t{36}, size_t{37}, size_t{40},
                      size_t{57}, size_t{58}, size_t{70}}) {
    SCOPED_TRACE(size);
    ScopedTempDir dir;
    dir.Write("f.qvk", pattern.substr(0, size));
    chmod("f.qvk", 0640);
    Ran r = Tool({"init", "--force", "f.qvk"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want = defaults;
    const size_t kept = std::min<size_t>(size, 36);
    want.replace(0, kept, pattern.substr(0, kept));
    EXPECT_EQ(Read("f.qvk"), want);
    struct stat st;
    ASSERT_EQ(stat("f.qvk", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the same file, rewritten
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
  ScopedTempDir dir;
  EXPECT_EQ(Tool({"init", "--force"}).status, 0);  // none there: as init
  EXPECT_EQ(Read("defaults.qvk"), std::string(36, '\0') + defaults.substr(36));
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

// Numbers as the manual gives them: decimal, or hexadecimal after 0x.
TEST(SettingsToolTest, NumbersAreDecimalOrHexadecimal) {
  const struct {
    const char* attr;
    int value;  // -1: refused
  } kCases[] = {{"010", 10}, {"08", 8},   {"0x1f", 31},  {"0X1F", 31}, {"255", 255},
                {"0", 0},    {"256", -1}, {"0x100", -1}, {"-1", -1},   {"+5", -1},
                {" 5", -1},  {"5 ", -1},  {"0x", -1},    {"1e2", -1},  {"", -1}};
  ScopedTempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attr);
    Tool({"init", "--force"});
    Ran r = Tool({"set", "colour", "2", c.attr});
    EXPECT_EQ(r.status, c.value < 0 ? 2 : 0) << r.err;
    if (c.value >= 0) {
      EXPECT_EQ(static_cast<uint8_t>(Read("defaults.qvk")[38]), c.value);
    }
  }
}

// set takes an attribute in the words show gives it, in any case and
// spacing, quoted as one argument or not; every attribute's words read
// back as that attribute.
TEST(SettingsToolTest, SetTakesTheWordsShowPrints) {
  const struct {
    std::vector<std::string> words;
    int value;
  } kCases[] = {
      {{"white on blue"}, 0x1F},
      {{"light red on black, blinking"}, 0x8C},
      {{"Light Red", "on", "Black,", "Blinking"}, 0x8C},
      {{"  YELLOW   on  brown "}, 0x6E},
      {{"light red on black blinking"}, 0x8C},
      {{"dark gray on light gray"}, 0x78},
      {{"black on black"}, 0x00},
  };
  ScopedTempDir dir;
  Tool({"init"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> args = {"set", "colour", "2"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Ran r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(static_cast<uint8_t>(Read("defaults.qvk")[38]), c.value);
  }
  for (int attr = 0; attr < 256; ++attr) {
    SCOPED_TRACE(attr);
    ASSERT_EQ(Tool({"set", "colour", "0", std::to_string(attr)}).status, 0);
    const std::string shown = Tool({"show"}).out;
    // "  0  140 0x8C  light red on black, blinking": the words after the hex.
    const size_t line = shown.find("\n  0 ");
    const size_t words = shown.find("  ", shown.find("0x", line)) + 2;
    const std::string described = shown.substr(words, shown.find('\n', words) - words);
    Ran r = Tool({"set", "mono", "0", described});
    ASSERT_EQ(r.status, 0) << described << ": " << r.err;
    EXPECT_EQ(static_cast<uint8_t>(Read("defaults.qvk")[46]), attr) << described;
  }
}

// What the tool does to the file it is told to change, by the kind of file.
TEST(SettingsToolTest, OnlyARegularFileIsReadOrReplacedAndNothingIsLost) {
  const bool root = geteuid() == 0;
  const std::string record = [] {
    Settings d = DefaultSettings();
    return std::string(reinterpret_cast<const char*>(&d), 58);
  }();
  struct Case {
    const char* name;
    std::function<void(const ScopedTempDir&)> make;  // makes "f.qvk"
    std::vector<std::string> args;                   // after the command word and "f.qvk"
    int status;
    const char* message;  // in the error, for a refusal
    std::function<void(const ScopedTempDir&)> check;
  };
  auto big = [&](size_t size) {
    return [=](const ScopedTempDir& dir) {
      std::string bytes = record;
      bytes.resize(size, '\x5A');
      dir.Write("f.qvk", bytes);
    };
  };
  auto kept_whole = [&](size_t size) {
    return [=](const ScopedTempDir& dir) {
      std::string bytes = Read(dir.path() + "/f.qvk");
      ASSERT_EQ(bytes.size(), size);
      EXPECT_EQ(static_cast<uint8_t>(bytes[40]), 0x1F);
      EXPECT_EQ(bytes.find_first_not_of('\x5A', 58), std::string::npos);
    };
  };
  const Case kCases[] = {
      {"regular",
       [&](const ScopedTempDir& d) { d.Write("f.qvk", record); },
       {"set", "colour", "4", "0x1F"},
       0,
       "",
       kept_whole(58)},
      {"1 MiB and 1 byte",
       big((1 << 20) + 1),
       {"set", "colour", "4", "0x1F"},
       0,
       "",
       kept_whole((1 << 20) + 1)},
      {"3 MB", big(3000000), {"set", "colour", "4", "0x1F"}, 0, "", kept_whole(3000000)},
      {"64 MiB and 1 byte, sparse",
       [&](const ScopedTempDir& d) {
         d.Write("f.qvk", record);
         ASSERT_EQ(truncate((d.path() + "/f.qvk").c_str(), (off_t{64} << 20) + 1), 0);
       },
       {"set", "colour", "4", "0x1F"},
       1,
       "larger than a settings file may be",
       [](const ScopedTempDir& d) {
         struct stat st;
         ASSERT_EQ(stat((d.path() + "/f.qvk").c_str(), &st), 0);
         EXPECT_EQ(st.st_size, (off_t{64} << 20) + 1);
       }},
      {"FIFO",
       [](const ScopedTempDir& d) { ASSERT_EQ(mkfifo((d.path() + "/f.qvk").c_str(), 0644), 0); },
       {"show"},
       1,
       "is a FIFO, not a settings file",
       nullptr},
      {"FIFO to init",
       [](const ScopedTempDir& d) { ASSERT_EQ(mkfifo((d.path() + "/f.qvk").c_str(), 0644), 0); },
       {"init"},
       1,
       "is a FIFO",
       [](const ScopedTempDir& d) {
         struct stat st;
         ASSERT_EQ(lstat((d.path() + "/f.qvk").c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"directory",
       [](const ScopedTempDir& d) { d.Mkdir("f.qvk"); },
       {"init"},
       1,
       "is a directory",
       nullptr},
      {"relative link",
       [&](const ScopedTempDir& d) {
         d.Write("real.qvk", record);
         ASSERT_EQ(symlink("real.qvk", (d.path() + "/f.qvk").c_str()), 0);
       },
       {"set", "colour", "4", "0x1F"},
       0,
       "",
       [](const ScopedTempDir& d) {
         struct stat st;
         ASSERT_EQ(lstat((d.path() + "/f.qvk").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));  // still a link
         EXPECT_EQ(static_cast<uint8_t>(Read(d.path() + "/real.qvk")[40]), 0x1F);
       }},
      {"absolute link into another directory",
       [&](const ScopedTempDir& d) {
         d.Mkdir("sub");
         d.Write("sub/real.qvk", record);
         ASSERT_EQ(symlink((d.path() + "/sub/real.qvk").c_str(), (d.path() + "/f.qvk").c_str()), 0);
       },
       {"set", "colour", "4", "0x1F"},
       0,
       "",
       [](const ScopedTempDir& d) {
         EXPECT_EQ(static_cast<uint8_t>(Read(d.path() + "/sub/real.qvk")[40]), 0x1F);
         EXPECT_TRUE(Leftovers(d.path() + "/sub").empty());
       }},
      {"link that leads nowhere",
       [](const ScopedTempDir& d) {
         ASSERT_EQ(symlink("nowhere.qvk", (d.path() + "/f.qvk").c_str()), 0);
       },
       {"init"},
       1,
       "a link that leads nowhere",
       nullptr},
      {"read-only",
       [&](const ScopedTempDir& d) { chmod(d.Write("f.qvk", record).c_str(), 0444); },
       {"set", "colour", "4", "0x1F"},
       1,
       "is read-only",
       [&](const ScopedTempDir& d) { EXPECT_EQ(Read(d.path() + "/f.qvk"), record); }},
      {"two hard links",
       [&](const ScopedTempDir& d) {
         d.Write("f.qvk", record);
         ASSERT_EQ(link((d.path() + "/f.qvk").c_str(), (d.path() + "/g.qvk").c_str()), 0);
       },
       {"init"},
       1,
       "has 2 hard links",
       nullptr},
      {"mode kept",
       [&](const ScopedTempDir& d) { chmod(d.Write("f.qvk", record).c_str(), 0640); },
       {"set", "use-colour", "0"},
       0,
       "",
       [](const ScopedTempDir& d) {
         struct stat st;
         ASSERT_EQ(stat((d.path() + "/f.qvk").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.make(dir);
    std::vector<std::string> args = {c.args[0], "f.qvk"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    Ran r = Tool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    if (c.check) c.check(dir);
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
  if (root) {
    // A device node stays a device node; a file of another owner stays theirs.
    ScopedTempDir dir;
    ASSERT_EQ(mknod("f.qvk", S_IFCHR | 0666, makedev(1, 5)), 0);  // as /dev/zero
    Ran r = Tool({"init", "f.qvk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a character device"), std::string::npos) << r.err;
    struct stat st;
    ASSERT_EQ(lstat("f.qvk", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    dir.Write("theirs.qvk", record);
    ASSERT_EQ(chown("theirs.qvk", 65534, 65534), 0);
    chmod("theirs.qvk", 0600);
    EXPECT_EQ(Tool({"set", "theirs.qvk", "colour", "4", "0x1F"}).status, 0);
    ASSERT_EQ(stat("theirs.qvk", &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST(SettingsToolTest, ADirectoryThatCannotBeWrittenIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any directory";
  ScopedTempDir dir;
  dir.Mkdir("locked");
  dir.Write("locked/f.qvk", std::string(58, '\0'));
  chmod("locked", 0555);
  Ran r = Tool({"init", "locked/f.qvk"});
  chmod("locked", 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write in the directory 'locked'"), std::string::npos) << r.err;
}

ssize_t WriteThenTerminate(int, const void*, size_t) {
  raise(SIGTERM);
  errno = EINTR;
  return -1;
}

// A signal in the middle of the write leaves the old file and nothing else.
TEST(SettingsToolTest, ASignalDuringTheWriteLeavesNoTemporaryFile) {
  ScopedTempDir dir;
  const std::string old(70, '\x11');
  dir.Write("defaults.qvk", old);
  pid_t pid = fork();
  if (pid == 0) {
    SetWriteFunctionForTests(WriteThenTerminate);
    std::string out, err;
    RunSettingsTool({"set", "colour", "4", "0x1F"}, out, err, false);
    _exit(0);  // not reached: SIGTERM ends it
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(Leftovers(dir.path()).empty());
  EXPECT_EQ(Read("defaults.qvk"), old);
}

TEST(SettingsToolTest, NamesInMessagesAndTheListingAreEscaped) {
  ScopedTempDir dir;
  Ran r = Tool({"show", "\x1b]0;x\x07"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'\\x1B]0;x\\x07'"), std::string::npos) << r.err;
  Tool({"init", "\x1b[2J.qvk"});
  r = Tool({"show", "\x1b[2J.qvk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mview

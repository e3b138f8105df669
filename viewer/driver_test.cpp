#include "viewer/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/headless.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_dir.h"
#include "viewer/listable.h"

namespace mview {
namespace {

constexpr int kEsc = 27;

std::string Trim(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

TEST(IsListableEntryTest, OnlyExactSingleBitsAreRefused) {
  struct Case {
    uint8_t attribute;
    bool listable;
  };
  const Case kCases[] = {
      {0, true},    // no bit at all
      {1, false},   // read-only alone
      {2, false},   // hidden alone
      {4, false},   // system: FIFOs, devices, dangling links
      {8, false},   // volume label
      {16, false},  // directory
      {32, true},   // a plain file
      {33, true},   // read-only with the archive bit
      {34, true},   // a dot file
      {35, true},   // read-only dot file
      {3, true},    // read-only and hidden
      {6, true},    // two bits
      {17, true},   // a read-only directory
      {18, true},   // a hidden directory
      {24, true},   // two of the refused bits
      {64, true},   // bits no entry has
      {128, true}, {255, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsListableEntry(c.attribute), c.listable) << int(c.attribute);
  }
}

TEST(FileExistsTest, LooksPastEntriesThatCannotBeShown) {
  ScopedTempDir dir;
  dir.Mkdir("a_dir.txt");
  mkfifo((dir.path() + "/b_fifo.txt").c_str(), 0644);
  EXPECT_FALSE(FileExists("*.txt"));
  dir.Write("c_file.txt", "c");
  EXPECT_TRUE(FileExists("*.txt"));
  EXPECT_FALSE(FileExists("a_dir.txt"));
  EXPECT_FALSE(FileExists("nosuch/*"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileExists("C_FILE.TXT"));
}

TEST(DriverTest, PlainNameShowsOneScreenAndAnyKeyEnds) {
  ScopedTempDir dir;
  dir.Write("defaults.qvk", std::string(58, '\0'));  // no empty line first
  dir.Write("one.txt", "Hello");
  ScriptedTerminal terminal({'x'});
  RunResult r = RunHeadless({"one.txt", "ignored.txt"}, terminal);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.at_keys.size(), 1u);
  EXPECT_EQ(Trim(RowText(r.at_keys[0], 1)), "Hello");
  EXPECT_EQ(Trim(RowText(r.at_keys[0], 25)), "Press any key ...");
  EXPECT_EQ(RowAttrs(r.at_keys[0], 25).substr(0, 17), std::string(17, '\x0F'));
  EXPECT_EQ(r.at_keys[0].cursor_column(), 18);
  EXPECT_EQ(r.inline_text, "");
}

TEST(DriverTest, WalkOffersTheNextMatchAndEscEndsIt) {
  ScopedTempDir dir;
  dir.Write("a.txt", "first");
  dir.Write("b.txt", "second");
  dir.Write("c.txt", "third");
  ScriptedTerminal terminal({' '});
  terminal.AddExtended(72);  // an arrow key moves on, never quits
  terminal.AddKeys({kEsc});
  RunResult r = RunHeadless({"*.txt"}, terminal);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.at_keys.size(), 3u);
  EXPECT_EQ(Trim(RowText(r.at_keys[0], 1)), "first");
  EXPECT_EQ(Trim(RowText(r.at_keys[1], 1)), "second");
  EXPECT_EQ(Trim(RowText(r.at_keys[2], 1)), "third");
  EXPECT_EQ(Trim(RowText(r.at_keys[2], 25)),
            "Press any key for next file matching '*.txt' or ESC to quit...");
}

TEST(DriverTest, EscBeforeTheLastMatchEndsTheWalk) {
  ScopedTempDir dir;
  dir.Write("a.txt", "first");
  dir.Write("b.txt", "second");
  ScriptedTerminal terminal({kEsc});
  RunResult r = RunHeadless({"*.txt"}, terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.at_keys.size(), 1u);
}

TEST(DriverTest, UnlistableLaterMatchGivesABlankScreenWithThePrompt) {
  ScopedTempDir dir;
  dir.Write("a.txt", "first");
  dir.Mkdir("b.txt");
  ScriptedTerminal terminal({' ', ' '});
  RunResult r = RunHeadless({"?.txt"}, terminal);
  ASSERT_EQ(r.at_keys.size(), 2u);
  for (int row = 1; row < 25; ++row) EXPECT_EQ(Trim(RowText(r.at_keys[1], row)), "");
  EXPECT_EQ(Trim(RowText(r.at_keys[1], 25)),
            "Press any key for next file matching '?.txt' or ESC to quit...");
}

TEST(DriverTest, MatchesInAnotherDirectoryAreShownFromThere) {
  ScopedTempDir dir;
  dir.Mkdir("docs");
  dir.Write("docs/a.txt", "from docs");
  dir.Write("a.txt", "from here");
  ScriptedTerminal terminal({' '});
  RunResult r = RunHeadless({"docs/*.txt"}, terminal);
  ASSERT_EQ(r.at_keys.size(), 1u);
  EXPECT_EQ(Trim(RowText(r.at_keys[0], 1)), "from docs");
  EXPECT_EQ(Trim(RowText(r.at_keys[0], 25)),
            "Press any key for next file matching 'docs/*.txt' or ESC to quit...");
}

TEST(DriverTest, NotFoundReportAfterAnArgument) {
  ScopedTempDir dir;
  ScriptedTerminal terminal;
  RunResult r = RunHeadless({"nosuch"}, terminal);
  EXPECT_EQ(r.status, 1);  // nothing was shown
  EXPECT_FALSE(terminal.taken);  // all of it inline, nothing cleared
  // The settings' empty line, the report's own, the report, an empty line.
  EXPECT_EQ(r.inline_text, "\r\n\r\nThe file was NOT found.\r\n\r\n");
  EXPECT_EQ(Trim(RowText(r.screen, 3)), "The file was NOT found.");
  std::string attrs = RowAttrs(r.screen, 3).substr(0, 23);
  EXPECT_EQ(attrs, std::string(13, '\x0F') + std::string(3, '\x84') + std::string(7, '\x0F'));
  EXPECT_EQ(r.screen.cursor_row(), 5);
}

TEST(DriverTest, PromptBranchListsReadsALineAndWalks) {
  ScopedTempDir dir;
  dir.Write("defaults.qvk", std::string(58, '\0'));
  dir.Write("a.txt", "Apple");
  ScriptedTerminal terminal({'z', 8, 'a', '.', 't', 'x', 't', 13, kEsc});
  RunResult r = RunHeadless({}, terminal);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.at_keys.size(), 9u);
  const Screen& prompt = r.at_keys[7];  // before Enter
  EXPECT_EQ(Trim(RowText(prompt, 1)), "Directory of *.*");
  EXPECT_EQ(Trim(RowText(prompt, 2)),
            std::string(15, ' ') + "a.txt" + std::string(8, ' ') + "defaults.qvk");
  EXPECT_EQ(Trim(RowText(prompt, 3)), "Enter filename (or mask): a.txt");
  EXPECT_EQ(Trim(RowText(r.at_keys[8], 1)), "Apple");
  EXPECT_EQ(Trim(RowText(r.at_keys[8], 25)), "Press any key ...");
}

// A mask typed at the prompt that shows nothing ends as an argument does:
// status 1 and its line; one that shows ends with 0, also after ESC.
TEST(DriverTest, StatusAfterAMaskTypedAtThePrompt) {
  ScopedTempDir dir;
  dir.Write("a.txt", "Apple");
  dir.Mkdir("sub");
  const struct {
    std::string typed;
    int status;
    std::vector<std::string> unshown;
  } kCases[] = {
      {"x*.txt", 1, {"nothing matches 'x*.txt'"}},
      {"sub", 1, {"'sub' is a directory"}},
      {"*.txt", 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    std::vector<int> keys(c.typed.begin(), c.typed.end());
    keys.push_back(13);
    keys.push_back(kEsc);
    ScriptedTerminal terminal(keys);
    RunResult r = RunHeadless({}, terminal);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.unshown, c.unshown);
  }
}

TEST(DriverTest, EmptyTypedLineAndEscAtThePromptGiveNotFound) {
  ScopedTempDir dir;
  dir.Write("a.txt", "Apple");
  // ESC erases what was typed; only Enter ends the line.
  ScriptedTerminal terminal({'a', kEsc, 13});
  RunResult r = RunHeadless({}, terminal);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.unshown, std::vector<std::string>{"no file name or mask was given"});
  EXPECT_EQ(r.keys_left, 0u);
  int row = r.screen.cursor_row();
  EXPECT_EQ(Trim(RowText(r.screen, row - 2)), "The file was NOT found.");
  EXPECT_EQ(Trim(RowText(r.screen, row - 3)), "");
  EXPECT_EQ(Trim(RowText(r.screen, row - 4)), "Enter filename (or mask):");
}

TEST(DriverTest, SettingsFileChoosesTheTableTheFileIsDrawnIn) {
  struct Case {
    uint8_t use_colour;
    uint8_t want;  // attribute of colour code 5
  };
  for (Case c : {Case{0, 0x25}, Case{1, 0x15}, Case{2, 0x15}, Case{255, 0x15}}) {
    SCOPED_TRACE(int(c.use_colour));
    ScopedTempDir dir;
    std::string record(58, '\x77');  // bytes 0-35 and 56 change nothing
    record[36 + 5] = 0x15;
    record[46 + 5] = 0x25;
    record[57] = static_cast<char>(c.use_colour);
    dir.Write("defaults.qvk", record);
    dir.Write("a.txt",
              "\x03"
              "5X");
    ScriptedTerminal terminal({' '});
    RunResult r = RunHeadless({"a.txt"}, terminal);
    ASSERT_EQ(r.at_keys.size(), 1u);
    EXPECT_EQ(r.at_keys[0].At(1, 1), (Cell{'X', c.want}));
    EXPECT_EQ(r.inline_text, "");  // no empty line when the file is there
  }
}

TEST(DriverTest, LongWalkEndsWithTheDescriptorsItStartedWith) {
  ScopedTempDir dir;
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i) dir.Write("w" + std::to_string(i), "file " + std::to_string(i));
  int before = OpenDescriptors();
  ScriptedTerminal terminal(std::vector<int>(kFiles, ' '));
  terminal.keep_screens = false;
  RunResult r = RunHeadless({"w*"}, terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(terminal.key_reads, static_cast<size_t>(kFiles));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(DriverTest, LongSpecificationsAreCut) {
  // "./" repeated names the current directory: cut to its first
  // kMaxPathLength characters the argument names "f", uncut "fxyz".
  ScopedTempDir dir;
  dir.Write("f", "shown");
  std::string long_arg;
  while (long_arg.size() + 2 < kMaxPathLength) long_arg += "./";
  long_arg += "fxyz";
  ASSERT_EQ(long_arg.size(), kMaxPathLength + 3);
  ScriptedTerminal terminal({' '});
  RunResult r = RunHeadless({long_arg}, terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(RowText(r.screen, 1).substr(0, 6), "shown ");
}

TEST(DriverTest, WideWildcardPromptScrollsTheScreen) {
  ScopedTempDir dir;
  dir.Write("defaults.qvk", std::string(58, '\0'));
  dir.Write("abcdefghijklmnopqrstu.txt", "top line");
  ScriptedTerminal terminal({' '});
  RunResult r = RunHeadless({"abcdefghijklmnopqrstu.tx?"}, terminal);  // 25 characters
  ASSERT_EQ(r.at_keys.size(), 1u);
  const Screen& s = r.at_keys[0];
  // 57 + 25 = 82 characters: column 80 of row 25 scrolls, the rest follows.
  EXPECT_EQ(Trim(RowText(s, 24)),
            "Press any key for next file matching 'abcdefghijklmnopqrstu.tx?' or ESC to quit.");
  EXPECT_EQ(Trim(RowText(s, 25)), "..");
  EXPECT_EQ(Trim(RowText(s, 1)), "");  // "top line" scrolled away
}

TEST(DriverTest, BreakAtTheWalkPromptEndsWith255) {
  ScopedTempDir dir;
  dir.Write("a.txt", "x");
  ScriptedTerminal terminal({ScriptedTerminal::kBreakKey});
  RunResult r = RunHeadless({"a.txt"}, terminal);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(Trim(RowText(r.screen, 24)), "Press any key ...^C");
}

// A match deleted while an earlier screen waits is passed over; a link that
// leads nowhere is still an entry, shown blank.
TEST(DriverTest, AMatchThatVanishedIsPassedOver) {
  ScopedTempDir dir;
  dir.Write("defaults.qvk", std::string(58, '\0'));
  dir.Write("a.txt", "file a");
  dir.Write("b.txt", "file b");
  dir.Write("c.txt", "file c");
  ASSERT_EQ(symlink("nowhere", "d.txt"), 0);
  ScriptedTerminal terminal({' ', ' ', ' ', ' '});
  terminal.at_key = [](size_t read) {
    if (read == 0) unlink("b.txt");
  };
  RunResult r = RunHeadless({"*.txt"}, terminal);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.at_keys.size(), 3u);
  EXPECT_EQ(Trim(RowText(r.at_keys[0], 1)), "file a");
  EXPECT_EQ(Trim(RowText(r.at_keys[1], 1)), "file c");
  EXPECT_EQ(Trim(RowText(r.at_keys[2], 1)), "");  // the dangling link
}

// A plain name names one file: the entry of exactly that name, else the
// first match regardless of case; never both cases of it.
TEST(DriverTest, APlainNameIsOneFile) {
  ScopedTempDir dir;
  dir.Write("defaults.qvk", std::string(58, '\0'));
  dir.Write("a.txt", "lower");
  dir.Write("A.TXT", "upper");
  const struct {
    const char* arg;
    const char* shown;
  } kCases[] = {{"a.txt", "lower"}, {"A.TXT", "upper"}, {"A.txt", "upper"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arg);
    ScriptedTerminal terminal({' ', ' '});
    RunResult r = RunHeadless({c.arg}, terminal);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.at_keys.size(), 1u);
    EXPECT_EQ(Trim(RowText(r.at_keys[0], 1)), c.shown);
  }
}

}  // namespace
}  // namespace mview

#include "viewer/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "tests/support/headless.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

struct Listing {
  Screen screen;
  std::vector<Screen> at_keys;
  size_t keys_left;
};

Listing List(const std::string& mask, std::vector<int> keys = {}) {
  Screen screen;
  ScriptedTerminal terminal(keys);
  Console console(screen, terminal);
  console.SetTextAttribute(15);
  console.ClearScreen();
  ShowDirectory(console, mask);
  return Listing{screen, terminal.screens_at_keys, terminal.keys_left()};
}

std::string Name(int i) {
  char name[16];
  snprintf(name, sizeof name, "f%03d", i);
  return name;
}

void MakeFiles(const ScopedTempDir& dir, int count) {
  for (int i = 1; i <= count; ++i) dir.Write(Name(i), "");
}

std::string Field(int i) { return std::string(16, ' ') + Name(i); }

TEST(DirectoryTest, NamesFillFourFieldsARowAndPauseAfterEighty) {
  struct Case {
    int files;
    int pauses;
    int cursor_column, cursor_row;
  };
  const Case kCases[] = {
      {0, 0, 1, 2},   {1, 0, 21, 2},   {4, 0, 1, 3},    {79, 0, 61, 21},
      {80, 1, 1, 22}, {81, 1, 21, 22}, {200, 2, 1, 25},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.files);
    ScopedTempDir dir;
    MakeFiles(dir, c.files);
    Listing l = List("*.*", std::vector<int>(c.pauses, ' '));
    EXPECT_EQ(l.at_keys.size(), static_cast<size_t>(c.pauses));
    EXPECT_EQ(RowText(l.at_keys.empty() ? l.screen : l.at_keys[0], 1).substr(0, 16),
              "Directory of *.*");
    if (c.files >= 1) {
      EXPECT_EQ(RowText(l.screen, c.files > 96 ? 1 : 2).substr(0, 20),
                Field(c.files > 96 ? c.files - 95 : 1));
    }
    EXPECT_EQ(l.screen.cursor_column(), c.cursor_column);
    EXPECT_EQ(l.screen.cursor_row(), c.cursor_row);
  }
}

TEST(DirectoryTest, FirstPauseStandsOnRow22AndItsRowIsReused) {
  ScopedTempDir dir;
  MakeFiles(dir, 81);
  Listing l = List("", {' '});
  ASSERT_EQ(l.at_keys.size(), 1u);
  const Screen& paused = l.at_keys[0];
  EXPECT_EQ(RowText(paused, 1).substr(0, 17), "Directory of *.* ");
  EXPECT_EQ(RowText(paused, 21).substr(60), Field(80));
  EXPECT_EQ(RowText(paused, 22).substr(0, 9), "--MORE-- ");
  EXPECT_EQ(RowText(l.screen, 22), Field(81) + std::string(60, ' '));
}

TEST(DirectoryTest, LaterPausesShowTheLast96NamesAboveRow25) {
  ScopedTempDir dir;
  MakeFiles(dir, 161);
  Listing l = List("*.*", {' ', ' '});
  ASSERT_EQ(l.at_keys.size(), 2u);
  const Screen& paused = l.at_keys[1];
  EXPECT_EQ(RowText(paused, 25).substr(0, 8), "--MORE--");
  EXPECT_EQ(RowText(paused, 1).substr(0, 20), Field(160 - 95));
  EXPECT_EQ(RowText(paused, 24).substr(60), Field(160));
}

TEST(DirectoryTest, EveryKeyEndsOnePause) {
  ScopedTempDir dir;
  MakeFiles(dir, 160);
  // ESC continues; an extended key's two codes are both read.
  Screen screen;
  ScriptedTerminal terminal({27});
  terminal.AddExtended(59);
  Console console(screen, terminal);
  console.ClearScreen();
  ShowDirectory(console, "*.*");
  EXPECT_EQ(terminal.screens_at_keys.size(), 2u);
  EXPECT_EQ(terminal.keys_left(), 0u);
}

TEST(DirectoryTest, SkippedEntriesAreNotCountedAndLongNamesStayApart) {
  ScopedTempDir dir;
  dir.Mkdir("subdir");
  mkfifo((dir.path() + "/pipe").c_str(), 0644);
  std::string locked = dir.Write("locked", "");
  chmod(locked.c_str(), 0444);  // 33: listed
  dir.Write("a", "");
  dir.Write(std::string(20, 'L'), "");
  dir.Write(std::string(30, 'M'), "");
  Listing l = List("*.*");
  // Names of 20 cells or more take two fields, right-aligned, a blank first.
  EXPECT_EQ(RowText(l.screen, 2), std::string(19, ' ') + "a" + std::string(20, ' ') +
                                      std::string(20, 'L') + std::string(14, ' ') + "locked");
  EXPECT_EQ(RowText(l.screen, 3).substr(0, 41), std::string(10, ' ') + std::string(30, 'M') + " ");
  EXPECT_EQ(l.screen.cursor_row(), 3);
  EXPECT_EQ(l.screen.cursor_column(), 41);
}

TEST(DirectoryTest, AHundredThousandEntriesListWithAPauseEveryEighty) {
  ScopedTempDir dir;
  constexpr int kEntries = 100000;
  for (int i = 0; i < kEntries; ++i) {
    int fd = open((dir.path() + "/e" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
  }
  Screen screen;
  ScriptedTerminal terminal(std::vector<int>(kEntries / 80, ' '));
  terminal.keep_screens = false;
  Console console(screen, terminal);
  console.ClearScreen();
  ShowDirectory(console, "*.*");
  EXPECT_EQ(terminal.key_reads, static_cast<size_t>(kEntries / 80));
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(DirectoryTest, VanishedCurrentDirectoryGivesOnlyTheHeader) {
  ScopedTempDir dir;
  std::string gone = dir.Mkdir("gone");
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  Listing l = List("*.*");
  EXPECT_EQ(RowText(l.screen, 1).substr(0, 17), "Directory of *.* ");
  EXPECT_EQ(l.screen.cursor_row(), 2);
  EXPECT_EQ(l.screen.cursor_column(), 1);
}

TEST(DirectoryTest, LongMaskIsCutAndNamesWithControlsAreGlyphs) {
  ScopedTempDir dir;
  dir.Write("a\x1b[2Jb", "");
  Listing l = List("*.*");
  EXPECT_EQ(RowText(l.screen, 2).substr(14, 6), "a\x1b[2Jb");
  Listing cut = List(std::string(5000, 'q'));
  // "Directory of " and 4095 characters: 51 full rows and 28 more.
  EXPECT_EQ(RowText(cut.screen, 24), std::string(28, 'q') + std::string(52, ' '));
  EXPECT_EQ(cut.screen.cursor_row(), 25);
}

// Names of every length across a pause, as one stream of output (the
// listing before the screen is taken over): each name right-aligned at the
// end of its fields with a blank before it, every name whole, and the pause
// after every 80 fields.
TEST(DirectoryTest, LongNamesTakeWholeFieldsAndTheirPauseComesBeforeThem) {
  ScopedTempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 77; ++i) names.push_back("a" + std::to_string(100 + i));
  // In name order: 20 cells (fields 78-79), 21 (no room left: a blank
  // field, the pause, then the name), 19, 40, 255 and 39 cells.
  const std::pair<char, size_t> kLong[] = {{'c', 20}, {'d', 21},  {'e', 19},
                                           {'f', 40}, {'g', 255}, {'h', 39}};
  for (auto [first, length] : kLong) names.push_back(first + std::string(length - 1, 'x'));
  for (const std::string& n : names) dir.Write(n, "");
  Screen screen;
  ScriptedTerminal terminal(std::vector<int>(5, ' '));
  Console console(screen, terminal);
  ShowDirectory(console, "*");  // inline: the whole stream is kept
  std::string stream = terminal.inline_text;
  const std::string header = "Directory of *\r\n";
  ASSERT_EQ(stream.rfind(header, 0), 0u);
  stream = stream.substr(header.size());
  // The pauses: after 80 fields, that is 1600 columns of fields.
  std::string fields;
  size_t pauses = 0;
  for (size_t at; (at = stream.find("--MORE--")) != std::string::npos; ++pauses) {
    EXPECT_EQ((fields.size() + at) % 1600, 0u) << "pause " << pauses;
    fields += stream.substr(0, at);
    stream = stream.substr(at + 8);
  }
  fields += stream;
  EXPECT_EQ(pauses, 1u);
  // Field by field: each name ends where its fields end.
  size_t at = 0;
  for (const std::string& n : names) {
    size_t width = n.size() < 20 ? 20 : (n.size() + 1 + 19) / 20 * 20;
    if (at / 1600 != (at + width - 1) / 1600) at = (at / 1600 + 1) * 1600;  // blanks to the pause
    ASSERT_LE(at + width, fields.size()) << n;
    EXPECT_EQ(fields.substr(at, width), std::string(width - n.size(), ' ') + n) << n;
    at += width;
  }
  EXPECT_EQ(at, fields.size());
  EXPECT_EQ(fields.substr(1580, 20), std::string(20, ' '));  // the 21-cell name did not fit
}

TEST(DirectoryTest, Utf8NamesTakeOneCellACharacter) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  ScopedTempDir dir;
  dir.Write(
      "na\xc3\xafve-\xc3\xbcn\xc3\xaf"
      "code.txt",
      "");                            // naïve-ünïcode.txt
  dir.Write("\xe2\x82\xac.txt", "");  // €.txt
  dir.Write("bad\xff.txt", "");       // not UTF-8
  Listing l = List("*.*");
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(RowText(l.screen, 2), std::string(12, ' ') + "bad\xff.txt" + std::string(3, ' ') +
                                      "na\x8bve-\x81n\x8b"
                                      "code.txt" +
                                      std::string(15, ' ') + "\xfe.txt" + std::string(20, ' '));
}

}  // namespace
}  // namespace mview

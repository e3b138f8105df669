#include "files/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tests/support/temp_dir.h"

namespace mview {
namespace {

TEST(SearchTest, MasksMatchLikeDosNamesCaselessly) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case kCases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", ".hidden", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.txt", "notes.txt.bak", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"foo.*", "foo", true},
      {"foo.*", "foo.x", true},
      {"foo.*", "food", false},
      {"*b*", "abc", true},
      {"*b*", "acd", false},
      {"DEFAULTS.QVK", "defaults.qvk", true},
      {"", "anything", false},
      {"x", "", false},
      {"**a", "bba", true},
      {"a*b*c", "aXbYbZc", true},
      // '?' is one character: a whole UTF-8 one, or a byte that is none.
      {"na?ve.txt", "na\xc3\xafve.txt", true},
      {"na??ve.txt", "na\xc3\xafve.txt", false},
      {"?.txt", "\xe2\x82\xac.txt", true},
      {"??.txt", "\xe2\x82\xac.txt", false},
      {"?.txt", "\xf0\x9f\x98\x80.txt", true},
      {"a?c", "a\xff" "c", true},           // not UTF-8: a byte
      {"a??c", "a\xe2\x82" "c", true},      // a cut character: its bytes one by one
      {"\xc3\xaf*", "\xc3\x8f", false},  // case folding stays ASCII
      // Where a '*' stops decides how the rest falls into characters: here
      // only by splitting a character into its bytes do six '?' fit.
      {"*??????", "\xe0\xa1\x89\xe0\xb0\xa7\xa1\xa7*", true},
      {"*?*??", "a\xe2\x82\xac", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MaskMatches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

std::vector<std::pair<std::string, int>> Walk(const std::string& mask) {
  std::vector<std::pair<std::string, int>> found;
  SearchRecord record;
  FindFirst(mask, kAnyFile, record);
  while (LastSearchError() == 0) {
    found.emplace_back(record.name, record.attr);
    FindNext(record);
  }
  return found;
}

TEST(SearchTest, EntriesComeByNameFilesFirstWithTheirAttributes) {
  ScopedTempDir dir;
  dir.Write("beta.txt", "b");
  dir.Write("Alpha.txt", "a");
  dir.Write(".dot", "d");
  std::string locked = dir.Write("locked", "l");
  chmod(locked.c_str(), 0444);
  dir.Mkdir("adir");
  mkfifo((dir.path() + "/fifo").c_str(), 0644);
  ASSERT_EQ(symlink("beta.txt", (dir.path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir.path() + "/broken").c_str()), 0);
  std::vector<std::pair<std::string, int>> want = {
      {".dot", 34}, {"Alpha.txt", 32}, {"beta.txt", 32}, {"broken", 4},
      {"fifo", 4},  {"link", 32},      {"locked", 33},   {"adir", 16}};
  EXPECT_EQ(Walk("*.*"), want);
}

TEST(SearchTest, DirectoryPartIsSearchedAndErrorsAreReported) {
  ScopedTempDir dir;
  dir.Mkdir("sub");
  dir.Write("sub/one.txt", "1");
  dir.Write("two.txt", "2");
  auto in_sub = Walk("sub/*.txt");
  ASSERT_EQ(in_sub.size(), 1u);
  EXPECT_EQ(in_sub[0].first, "one.txt");

  SearchRecord record;
  FindFirst("nosuch/*.*", kAnyFile, record);
  EXPECT_EQ(LastSearchError(), 3);
  FindFirst("two.txt/*", kAnyFile, record);
  EXPECT_EQ(LastSearchError(), 3);
  FindFirst("", kAnyFile, record);
  EXPECT_EQ(LastSearchError(), kNoMoreEntries);
  FindFirst("*.none", kAnyFile, record);
  EXPECT_EQ(LastSearchError(), kNoMoreEntries);
  FindFirst("two.txt", kAnyFile, record);
  EXPECT_EQ(LastSearchError(), 0);
  FindNext(record);
  EXPECT_EQ(LastSearchError(), kNoMoreEntries);
  FindNext(record);  // past the end stays at the end
  EXPECT_EQ(LastSearchError(), kNoMoreEntries);
}

TEST(SearchTest, UnreadableDirectoryGivesFive) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  ScopedTempDir dir;
  std::string sub = dir.Mkdir("closed");
  chmod(sub.c_str(), 0);
  SearchRecord record;
  FindFirst("closed/*", kAnyFile, record);
  EXPECT_EQ(LastSearchError(), 5);
}

TEST(SearchTest, DirectoryPartKeepsItsSlash) {
  EXPECT_EQ(DirectoryPart("docs/*.txt"), "docs/");
  EXPECT_EQ(DirectoryPart("/etc/passwd"), "/etc/");
  EXPECT_EQ(DirectoryPart("/x"), "/");
  EXPECT_EQ(DirectoryPart("plain"), "");
}

}  // namespace
}  // namespace mview

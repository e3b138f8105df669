// The whole view's status line at 80 columns as a terminal shows it: the
// name, the rows shown and "of N", and the keys, whatever their lengths.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

const std::string kKeys = "Up Down PgUp PgDn Home End Left Right / n N Enter q";
const std::string kShortKeys =
    "\xe2\x86\x91\xe2\x86\x93 PgUp PgDn Home End \xe2\x86\x90\xe2\x86\x92 / n N Enter q";

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// `text`, blanks, then `keys` ending in column 80.
std::string Status(const std::string& text, const std::string& keys, size_t keys_cells) {
  return text + std::string(80 - text.size() - keys_cells, ' ') + keys;
}

TEST(WholeStatusE2e, TheKeysStayOnTheStatusLineAsItsTextGrows) {
  ScopedTempDir dir(false);
  const std::string long_name = "a-file-with-a-rather-long-name-indeed.txt";  // 41 characters
  WriteFile(dir.path(), "long.txt", Lines(300));
  WriteFile(dir.path(), long_name, Lines(300));
  {
    PtySession s(In(dir.path(), {"--whole", "long.txt"}));
    // Room for the keys' words while the end is unknown.
    const std::string first = Status("long.txt  rows 1-24", kKeys, kKeys.size());
    ASSERT_TRUE(s.WaitForRow(25, first)) << s.Screen();
    EXPECT_EQ(s.Row(25), first);
    s.Send("\x1b[F");  // End: "of 300" takes their room; the arrows stand for them.
    const std::string last = Status("long.txt  rows 277-300 of 300", kShortKeys, 38);
    ASSERT_TRUE(s.WaitForRow(25, last)) << s.Screen();
    EXPECT_EQ(s.Row(25), last);
    s.Send("q");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  {
    // A long name is cut from its start, its end kept, the rest whole.
    PtySession s(In(dir.path(), {"--whole", long_name}));
    ASSERT_TRUE(s.WaitForText("rows 1-24")) << s.Screen();
    s.Send("\x1b[F");
    const std::string text = "..." + long_name.substr(long_name.size() - 17) +
                             "  rows 277-300 of 300";
    const std::string last = Status(text, kShortKeys, 38);
    ASSERT_TRUE(s.WaitForRow(25, last)) << s.Screen();
    EXPECT_EQ(s.Row(25), last);
    s.Send("q");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace mview

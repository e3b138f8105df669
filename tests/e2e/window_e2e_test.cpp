// The viewer at a terminal as a newcomer meets it: the colour options
// that hold there as they do into a pipe, a window shorter than the
// screen, and keys typed ahead of the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/painter.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

const std::string kLast = "Press any key ...";

// Settings in place, so that no empty line comes before the first screen.
void WriteSettings(const std::string& dir) {
  std::string record(58, '\0');
  const uint8_t kColours[10] = {7, 11, 14, 5, 31, 2, 140, 9, 1, 15};
  for (int i = 0; i < 10; ++i) record[36 + i] = static_cast<char>(kColours[i]);
  record[57] = 1;
  WriteFile(dir, "defaults.qvk", record);
}

// --color never draws as NO_COLOR does, --color always wins over NO_COLOR,
// and --palette sets the depth: cell (1, 1) is light cyan (11) on black.
TEST(WindowE2e, ColourOptionsHoldAtATerminal) {
  ScopedTempDir dir(false);
  WriteSettings(dir.path());
  WriteFile(dir.path(), "f.txt", "\x03" "1cyan");
  enum Shows { kSixteen, kNone, kEightBold, kDirect };
  const struct {
    std::vector<std::string> args;
    const char* env;
    Shows shows;
  } kCases[] = {
      {{"f.txt"}, nullptr, kSixteen},
      {{"f.txt"}, "NO_COLOR=1", kNone},
      {{"--color", "never", "f.txt"}, nullptr, kNone},
      {{"--color=always", "f.txt"}, "NO_COLOR=1", kSixteen},
      {{"--palette", "8", "f.txt"}, nullptr, kEightBold},
      {{"--colours=direct", "f.txt"}, nullptr, kDirect},
      {{"--palette", "direct", "--color", "never", "f.txt"}, nullptr, kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.env ? c.env : ""));
    SessionOptions o = In(dir.path(), c.args);
    if (c.env != nullptr) o.extra_env = {c.env};
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, kLast)) << s.Screen();
    ASSERT_EQ(s.Row(1), "cyan");
    switch (c.shows) {
      case kSixteen:
        EXPECT_EQ(s.Attribute(1, 1), 0x0B);
        break;
      case kNone:
        EXPECT_EQ(s.Attribute(1, 1), -1);
        EXPECT_TRUE(s.Bold(1, 1));  // intensity, as a monochrome adapter shows it
        break;
      case kEightBold:
        EXPECT_EQ(s.Attribute(1, 1), 0x03);
        EXPECT_TRUE(s.Bold(1, 1));
        break;
      case kDirect:
        EXPECT_EQ(s.ForegroundRgb(1, 1), static_cast<long>(kVgaPalette[11]));
        EXPECT_EQ(s.BackgroundRgb(1, 1), static_cast<long>(kVgaPalette[0]));
        break;
    }
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace mview

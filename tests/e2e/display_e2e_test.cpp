// Marked-up files as the terminal shows them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

int OpenDescriptors(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(DisplayE2e, ColoursBlinkCentringAndGlyphs) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "f.txt",
            "\x02\x03"
            "9Title\r\n"
            "a\x03"
            "1b\x03"
            "4c\x03"
            "6d\r\n"
            "\xc9\xcd\xbb\x01\x1b\r\n");
  SessionOptions o = In(dir.path(), {"f.txt"});
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), std::string(36, ' ') + "Title");  // count 5: column 37
  EXPECT_EQ(s.Attribute(38, 1), 0x0F);
  EXPECT_EQ(s.Row(2), "abcd");
  EXPECT_EQ(s.Attribute(1, 2), 0x07);
  EXPECT_EQ(s.Attribute(2, 2), 0x0B);
  EXPECT_EQ(s.Attribute(3, 2), 0x1F);  // white on blue
  EXPECT_EQ(s.Attribute(4, 2), 0x8C);  // light red, blinking
  EXPECT_EQ(s.Row(3), "╔═╗☺←");
  EXPECT_EQ(s.Attribute(5, 2), 0x0F);  // cleared cells
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(DisplayE2e, EightColourTerminalShowsBrightAsBold) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "f.txt",
            "\x03"
            "2Y\x03"
            "0g");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.term = "xterm";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Attribute(1, 1), 0x06);  // yellow is brown made bold
  EXPECT_TRUE(s.Bold(1, 1));
  EXPECT_FALSE(s.Bold(2, 1));
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(DisplayE2e, DirectColourTerminalsGetTheVgaPalette) {
  ScopedTempDir dir(false);
  // Settings whose colour 1 is brown on blue and colour 2 yellow on red.
  std::string record(58, '\0');
  record[37] = 0x16;
  record[38] = 0x4E;
  record[57] = 1;
  WriteFile(dir.path(), "defaults.qvk", record);
  WriteFile(dir.path(), "f.txt",
            "\x03"
            "1b\x03"
            "2y");
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct);
    SessionOptions o = In(dir.path(), {"f.txt"});
    if (direct) o.extra_env = {"COLORTERM=truecolor"};
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
    if (direct) {
      EXPECT_EQ(s.ForegroundRgb(1, 1), 0xAA5500);  // brown, not the theme's yellow
      EXPECT_EQ(s.BackgroundRgb(1, 1), 0x0000AA);
      EXPECT_EQ(s.ForegroundRgb(2, 1), 0xFFFF55);
      EXPECT_EQ(s.BackgroundRgb(2, 1), 0xAA0000);
      EXPECT_EQ(s.ForegroundRgb(1, 25), 0xFFFFFF);
      EXPECT_EQ(s.BackgroundRgb(1, 25), 0x000000);
    } else {
      EXPECT_EQ(s.Attribute(1, 1), 0x16);
      EXPECT_EQ(s.Attribute(2, 1), 0x4E);
    }
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

TEST(DisplayE2e, WithoutUtf8TheGlyphsAreAsciiStandIns) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "f.txt", "\xc9\xcd\xbb\x01\x1b\xe1 ok \xda\xc4\xbf\xdf\xb3");
  SessionOptions o = In(dir.path(), {"f.txt"});
  o.locale = "C";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), "+-+@<B ok +-+#|");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  for (char c : s.Raw()) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(DisplayE2e, WalkOverAHundredFilesLeavesNoFileOpen) {
  ScopedTempDir dir(false);
  for (int i = 0; i < 100; ++i) {
    WriteFile(dir.path(), "f" + std::to_string(1000 + i) + ".txt",
              "file " + std::to_string(1000 + i));
  }
  SessionOptions o = In(dir.path(), {"f*.txt"});
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(1, "file 1000")) << s.Screen();
  int at_start = OpenDescriptors(s.pid());
  for (int i = 1; i < 100; ++i) {
    s.Send(" ");
    ASSERT_TRUE(s.WaitForRow(1, "file " + std::to_string(1000 + i))) << s.Screen();
  }
  EXPECT_EQ(OpenDescriptors(s.pid()), at_start);
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(DisplayE2e, ContentNeverReachesTheTerminalAsControls) {
  ScopedTempDir dir(false);
  std::string content;
  for (int b = 0; b < 256; ++b) {
    if (b != 13 && b != 10 && b != 26 && b != 2 && b != 3) content += static_cast<char>(b);
  }
  content += "\r\n\x1b]0;owned\x07\x1b]52;c;SGVsbG8=\x07\x1b[6n\x1bP+q544e\x1b\\\x1b[?1049h\r\n";
  content +=
      "\xc2\x9b"
      "31m\x9b"
      "2J\r\n";
  WriteFile(dir.path(), "evil.txt", content);
  SessionOptions o = In(dir.path(), {"evil.txt"});
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Title(), "");
  EXPECT_EQ(s.Row(2).rfind("←]0;owned", 0), 0u) << s.Row(2);
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ForeignControls(s.Raw()), std::vector<std::string>{});
}

TEST(DisplayE2e, HostileFileNamesAreListedAndTypedAsGlyphs) {
  ScopedTempDir dir(false);
  // Names holding every byte a name can hold, and typical attacks.
  for (int b = 1; b < 256; b += 8) {
    std::string name = "n";
    for (int k = b; k < b + 8 && k < 256; ++k) {
      if (k != '/') name += static_cast<char>(k);
    }
    WriteFile(dir.path(), name, "x");
  }
  for (const char* attack :
       {"\x1b]0;owned\x07", "\x1b]52;c;SGVsbG8=\x07", "\x1b[6n", "\x1bP+q\x1b\\",
        "\x9b"
        "2J",
        "\x1b[?1049h",
        "\x1b"
        "c"}) {
    WriteFile(dir.path(), std::string("a") + attack, "x");
  }
  SessionOptions o = In(dir.path());
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Enter filename (or mask):")) << s.Screen();
  // A typed C1 control (U+009B in UTF-8) and BEL stay characters. (A lone
  // byte 0x9B, which no typing in UTF-8 sends, is the terminal's CSI.)
  s.Send(
      "\xc2\x9b"
      "31m\x07*\r");
  ASSERT_TRUE(s.WaitForText("The file was NOT found.")) << s.Screen();
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(s.Title(), "");
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_EQ(ForeignControls(s.Raw()), std::vector<std::string>{});
}

}  // namespace
}  // namespace mview

#include "console/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace mview {
namespace {

TEST(PainterTest, AttributeChangesAreMinimal) {
  struct Case {
    int from;
    uint8_t to;
    ColourMode mode;
    std::string want;
  };
  const Case kCases[] = {
      {-1, 0x0F, ColourMode::kSixteen, "\x1b[0;97;40m"},
      {-1, 0x84, ColourMode::kSixteen, "\x1b[0;5;31;40m"},
      {0x0F, 0x84, ColourMode::kSixteen, "\x1b[5;31m"},
      {0x84, 0x0F, ColourMode::kSixteen, "\x1b[25;97m"},
      {0x07, 0x1F, ColourMode::kSixteen, "\x1b[97;44m"},
      {0x07, 0x06, ColourMode::kSixteen, "\x1b[33m"},  // brown is ANSI 3
      {0x07, 0x07, ColourMode::kSixteen, ""},
      {-1, 0x0E, ColourMode::kEight, "\x1b[0;1;33;40m"},
      {0x0E, 0x06, ColourMode::kEight, "\x1b[22m"},
      {0x06, 0x0E, ColourMode::kEight, "\x1b[1m"},
      {0x07, 0x0F, ColourMode::kMonochrome, "\x1b[0;1m"},
      {0x07, 0x01, ColourMode::kMonochrome, "\x1b[0;4m"},
      {0x07, 0x70, ColourMode::kMonochrome, "\x1b[0;7m"},
      {0x07, 0x87, ColourMode::kMonochrome, "\x1b[0;5m"},
      {-1, 0x06, ColourMode::kDirect, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},  // brown
      {0x06, 0x1E, ColourMode::kDirect, "\x1b[38;2;255;255;85;48;2;0;0;170m"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(AttributeChange(c.from, c.to, c.mode), c.want) << c.from << " -> " << int(c.to);
  }
}

TEST(PainterTest, UnchangedScreenCostsNothingAndOneCellCostsLittle) {
  TerminalCaps caps;
  Painter painter(caps);
  Screen screen;
  std::string out;
  painter.Paint(screen, out);
  EXPECT_FALSE(out.empty());
  out.clear();
  painter.Paint(screen, out);
  EXPECT_EQ(out, "");

  screen.MoveCursor(10, 5);
  screen.Put('X');
  painter.Paint(screen, out);
  // Hide the cursor, go to the cell, draw it, put the cursor after it, show.
  EXPECT_EQ(out, "\x1b[?25l\x1b[5;10HX\x1b[?25h");
}

TEST(PainterTest, BellsRingOncePerRepaint) {
  Painter painter{TerminalCaps{}};
  Screen screen;
  std::string out;
  painter.Paint(screen, out);
  out.clear();
  for (int i = 0; i < 5; ++i) screen.Put(7);
  painter.Paint(screen, out);
  EXPECT_EQ(out, "\a");
}

TEST(PainterTest, SmallWindowFollowsTheCursor) {
  Painter painter{TerminalCaps{}};
  painter.Resize(40, 10);
  Screen screen;
  screen.MoveCursor(60, 20);
  std::string out;
  painter.Paint(screen, out);
  EXPECT_EQ(painter.WindowRow(20), 9);
  EXPECT_EQ(painter.WindowColumn(60), 39);
  // The cursor ends in the window's bottom-right cell.
  EXPECT_NE(out.find("\x1b[10;40H"), std::string::npos);
}

// A window smaller than the screen says so on its top row, in reverse
// video, cut to its width; the cells of that row are not drawn under it.
TEST(PainterTest, ASmallWindowSaysSoOnItsTopRow) {
  const struct {
    int columns, rows;
    const char* notice;  // nullptr: none
  } kCases[] = {
      {50, 10, "mview needs 80 x 25; this window is 50 x 10"},
      {40, 10, "mview needs 80 x 25; this window is 40 x"},  // 43 characters, cut
      {79, 25, "mview needs 80 x 25; this window is 79 x 25"},
      {120, 24, "mview needs 80 x 25; this window is 120 x 24"},
      {20, 5, "mview needs 80 x 25;"},
      {1, 1, "m"},
      {80, 25, nullptr},
      {200, 60, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    Painter painter{TerminalCaps{}};
    painter.Resize(c.columns, c.rows);
    Screen screen;
    for (int row = 1; row <= kRows; ++row) {
      screen.MoveCursor(1, static_cast<uint8_t>(row));
      screen.Put('#');
    }
    std::string out;
    painter.Paint(screen, out);
    const size_t reverse = out.find("\x1b[0;30;47m");  // black on light grey
    if (c.notice == nullptr) {
      EXPECT_EQ(reverse, std::string::npos) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '#'), kRows);
      continue;
    }
    ASSERT_NE(reverse, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, reverse).rfind("\x1b[1;1H"), reverse - 6) << out;
    EXPECT_EQ(out.substr(reverse + 10, std::string(c.notice).size() + 4),
              std::string(c.notice) + "\x1b[0m");
    // Every row in view but the top one is drawn.
    EXPECT_EQ(std::count(out.begin(), out.end(), '#'), std::min(c.rows, kRows) - 1) << out;
    out.clear();
    painter.Paint(screen, out);
    EXPECT_EQ(out, "");  // written once
  }
}

// Only a window of fewer rows than the screen pans; while a pan is offered
// the notice names its keys, and blanks cover them once it is not.
TEST(PainterTest, APanIsOfferedOnlyWhereRowsAreHidden) {
  for (auto [columns, rows] : {std::pair{80, 25}, {70, 26}, {100, 40}}) {
    Painter painter{TerminalCaps{}};
    painter.Resize(columns, rows);
    EXPECT_FALSE(painter.PanView(Pan::kOffered));
    EXPECT_FALSE(painter.PanView(Pan::kLineUp));
  }
  Painter painter{TerminalCaps{}};
  painter.Resize(80, 24);
  Screen screen;
  screen.MoveCursor(1, 25);
  std::string out;
  painter.Paint(screen, out);
  EXPECT_EQ(painter.WindowRow(25), 23);
  EXPECT_EQ(painter.WindowRow(3), 1);  // below the notice, which hides no row
  const std::string kKeys = ": Up/Down show the rest";
  EXPECT_EQ(out.find(kKeys), std::string::npos);
  ASSERT_TRUE(painter.PanView(Pan::kOffered));
  out.clear();
  painter.Paint(screen, out);
  EXPECT_NE(out.find("this window is 80 x 24" + kKeys + "\x1b[0m"), std::string::npos) << out;
  ASSERT_TRUE(painter.PanView(Pan::kOff));
  out.clear();
  painter.Paint(screen, out);
  EXPECT_NE(out.find("this window is 80 x 24\x1b[0m" + std::string(kKeys.size(), ' ')),
            std::string::npos)
      << out;
  painter.PanView(Pan::kOffered);
  ASSERT_TRUE(painter.PanView(Pan::kPageUp));
  painter.Paint(screen, out);
  EXPECT_EQ(painter.WindowRow(1), 1);
  EXPECT_EQ(painter.WindowRow(25), 25);  // below the window: the view stays where it was put
  ASSERT_TRUE(painter.PanView(Pan::kOff));
  painter.Paint(screen, out);
  EXPECT_EQ(painter.WindowRow(25), 23);  // following the cursor again
}

TEST(PainterTest, NoContentByteReachesTheTerminalAsAControl) {
  Painter painter{TerminalCaps{}};
  Screen screen;
  for (int b = 0; b < 256; ++b) {
    if (!Screen::IsControl(static_cast<uint8_t>(b))) screen.Put(static_cast<uint8_t>(b));
  }
  std::string out;
  painter.Paint(screen, out);
  // Every ESC in the output starts one of our own sequences; no other C0
  // byte, DEL or C1 code point appears.
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '[');
      continue;
    }
    EXPECT_FALSE(b < 0x20 || b == 0x7f) << "byte " << int(b) << " at " << i;
    if (b == 0xC2 && i + 1 < out.size()) {
      EXPECT_FALSE(static_cast<unsigned char>(out[i + 1]) < 0xA0) << "C1 at " << i;
    }
  }
}

}  // namespace
}  // namespace mview

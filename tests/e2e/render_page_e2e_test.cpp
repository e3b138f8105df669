// mview --render html as a user sees it: each page in a real browser, its
// screenshot against the PNG of the same file pixel by pixel.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/glyphs.h"
#include "console/painter.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/e2e/viewer_picture.h"
#include "tests/support/headless.h"
#include "tests/e2e/render_support.h"
#include "tests/support/temp_dir.h"
#include "viewer/display.h"
#include "render/font.h"
#include "viewer/settings.h"
#include "viewer/whole_file.h"

namespace mview {
namespace {

// Runs headless Chromium on `page` with `what` (--screenshot=FILE or
// --dump-dom) in a window of `width` x `height` at device scale 1; its
// standard output. Virtual time makes the moment of a screenshot exact:
// the page as it is `at_ms` milliseconds after loading.
std::string Chromium(const std::string& page, const std::string& what, const std::string& dir,
                     int width = 1000, int height = 500, int at_ms = 100) {
  std::string command =
      "chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --force-device-scale-factor=1 --window-size=" +
      std::to_string(width) + "," + std::to_string(height) +
      " --virtual-time-budget=" + std::to_string(at_ms) + " --user-data-dir=" + dir +
      "/profile " + (geteuid() == 0 ? "--no-sandbox " : "") + what + " 'file://" + page +
      "' 2>/dev/null";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Each example's page in a real browser, screenshot at device scale 1:
// its top left 80 x 25 cells are the PNG of the same file, every pixel, in
// 9- and 8-pixel cells (the console font as the page's font), and the rest
// of the window is the page's black. Blinking text shows first; a quarter
// second on, its cells are their background alone.
TEST(RenderE2e, ThePageOfEachExampleIsItsPngPixelForPixel) {
  ASSERT_EQ(system("command -v chromium >/dev/null"), 0) << "chromium is not installed";
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  int blinking_cells = 0;
  for (const char* name : kExampleNames) {
    for (int width : {9, 8}) {
      SCOPED_TRACE(testing::Message() << name << ", cell width " << width);
      const std::string file = kExamples + "/" + name, cells = std::to_string(width);
      Ran r = RunAlone({"--render", "png", "--cell-width", cells, "-o", "x.png", file}, d);
      ASSERT_EQ(r.status, 0) << r.err;
      r = RunAlone({"--render", "html", "--cell-width", cells, "-o", "x.html", file}, d);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string page = ReadFile(d + "/x.html");
      EXPECT_LT(page.size(), 100u * 1024);
      int pw = 0, ph = 0;
      std::vector<uint32_t> png = DecodeRgb(ReadFile(d + "/x.png"), &pw, &ph);
      ASSERT_EQ(pw, 80 * width);
      ASSERT_EQ(ph, 400);
      // Where blinking cells are: their pixels all background when hidden.
      Screen screen = ViewedScreen(file);
      std::vector<uint32_t> hidden = png;
      for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= kColumns; ++col) {
          const Cell cell = screen.At(col, row);
          if ((cell.attr & 0x80) == 0) continue;
          ++blinking_cells;
          for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < width; ++x) {
              hidden[static_cast<size_t>(((row - 1) * 16 + y) * pw + (col - 1) * width + x)] =
                  kVgaPalette[(cell.attr >> 4) & 7];
            }
          }
        }
      }
      // The policy allows the page's own styles and its data: font, no more.
      EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; font-src "
                          "data:\""),
                std::string::npos);
      // The text as the browser holds it (what a copy or a search gets):
      // each row the cells' Unicode characters; the same in either width.
      if (width == 9) {
        std::string dom = Chromium(d + "/x.html", "--dump-dom", d);
        EXPECT_EQ(dom.find("<script"), std::string::npos);
        const size_t pre = dom.find("<pre>"), end = dom.find("</pre>");
        ASSERT_TRUE(pre != std::string::npos && end != std::string::npos) << dom;
        std::string text;
        for (size_t i = pre + 5; i < end; ++i) {
          if (dom[i] == '<') {
            i = dom.find('>', i);
          } else if (dom.compare(i, 4, "&lt;") == 0 || dom.compare(i, 4, "&gt;") == 0) {
            text += dom[i + 1] == 'l' ? '<' : '>';
            i += 3;
          } else if (dom.compare(i, 5, "&amp;") == 0) {
            text += '&';
            i += 4;
          } else if (dom.compare(i, 6, "&nbsp;") == 0) {
            text += "\xc2\xa0";
            i += 5;
          } else {
            text += dom[i];
          }
        }
        std::string want_text;
        for (int row = 1; row <= kRows; ++row) {
          for (int col = 1; col <= kColumns; ++col) {
            want_text += GlyphBytes(screen.At(col, row).ch, true);
          }
          if (row < kRows) want_text += '\n';
        }
        EXPECT_EQ(text, want_text);
      }
      // A screenshot `at_ms` after loading, and how many of its pixels
      // differ from `want` in the top left or from black elsewhere.
      const int ww = pw + 40, wh = ph + 40;
      auto screenshot = [&](int at_ms) {
        Chromium(d + "/x.html", "--screenshot=" + d + "/shot.png", d, ww, wh, at_ms);
        int w = 0, h = 0;
        std::vector<uint32_t> shot = DecodeRgb(ReadFile(d + "/shot.png"), &w, &h);
        EXPECT_TRUE(w == ww && h == wh) << "no screenshot";
        return w == ww && h == wh ? shot : std::vector<uint32_t>();
      };
      std::string first;  // where the first differing pixel is
      auto differing = [&](const std::vector<uint32_t>& shot, const std::vector<uint32_t>& want) {
        if (shot.empty()) return -1;
        int count = 0;
        for (int y = 0; y < wh; ++y) {
          for (int x = 0; x < ww; ++x) {
            const uint32_t expected = x < pw && y < ph ? want[static_cast<size_t>(y * pw + x)] : 0u;
            if (shot[static_cast<size_t>(y * ww + x)] != expected && count++ == 0) {
              first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "), cell (" +
                      std::to_string(x / width + 1) + "," + std::to_string(y / 16 + 1) + ")";
            }
          }
        }
        return count;
      };
      EXPECT_EQ(differing(screenshot(100), png), 0) << first;
      if (hidden == png) continue;
      // Where in the blink's cycle a later screenshot falls depends on when
      // the page's first frame came: each is one of the two pictures, and
      // within a few of them the hidden one comes.
      bool seen_hidden = false;
      for (int at_ms : {400, 450, 350, 500, 650, 800}) {
        const std::vector<uint32_t> shot = screenshot(at_ms);
        seen_hidden = differing(shot, hidden) == 0;
        if (seen_hidden) break;
        EXPECT_EQ(differing(shot, png), 0) << at_ms << " ms: " << first;
      }
      EXPECT_TRUE(seen_hidden) << "the blinking cells never showed hidden";
    }
  }
  EXPECT_GT(blinking_cells, 0) << "no example blinks: the hidden phase went untested";
}

// The whole of a long file as one tall page: its screenshot is the tall
// PNG, every pixel.
TEST(RenderE2e, TheWholeFileAsAPageIsItsPngPixelForPixel) {
  ASSERT_EQ(system("command -v chromium >/dev/null"), 0) << "chromium is not installed";
  ScopedTempDir dir(false);
  const std::string d = dir.path(), file = kExamples + "/3-long.txt";
  Ran r = RunAlone({"--render", "png", "--whole", "-o", "x.png", file}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunAlone({"--render", "html", "--whole", "-o", "x.html", file}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  int pw = 0, ph = 0, w = 0, h = 0;
  std::vector<uint32_t> png = DecodeRgb(ReadFile(d + "/x.png"), &pw, &ph);
  ASSERT_EQ(pw, 720);
  ASSERT_GT(ph, 400);
  Chromium(d + "/x.html", "--screenshot=" + d + "/shot.png", d, pw, ph, 100);
  std::vector<uint32_t> shot = DecodeRgb(ReadFile(d + "/shot.png"), &w, &h);
  ASSERT_EQ(w, pw) << "no screenshot";
  ASSERT_EQ(h, ph);
  int differing = 0;
  for (size_t i = 0; i < png.size(); ++i) differing += png[i] != shot[i];
  EXPECT_EQ(differing, 0);
}

// With no console font anywhere (a private mount namespace hides the
// font folders), a page is still made, in the browser's monospace, with a
// warning; a font named and missing is an error, as for a PNG.
TEST(RenderE2e, APageWithoutTheConsoleFont) {
  if (geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and unshare -m to hide the font folders";
  }
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "file a");
  std::string hide;
  for (const char* folder : {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts"}) {
    hide += std::string("if [ -d ") + folder + " ]; then mount -t tmpfs none " + folder +
            " || exit 99; fi; ";
  }
  const std::string command = "cd '" + d + "' && unshare -m sh -c '" + hide + "exec " +
                              MVIEW_BINARY + " --render html -o a.html a.txt' 2>err";
  ASSERT_EQ(system(command.c_str()), 0) << ReadFile(d + "/err");
  EXPECT_NE(ReadFile(d + "/err").find("no console font found"), std::string::npos);
  const std::string page = ReadFile(d + "/a.html");
  EXPECT_NE(page.find("font-family:monospace"), std::string::npos);
  EXPECT_EQ(page.find("@font-face"), std::string::npos);
  EXPECT_EQ(page.find("font-src"), std::string::npos);
  EXPECT_NE(page.find("file a"), std::string::npos);

  Ran r = RunAlone({"--render", "html", "--font", "/no/such.psf", "-o", "b.html", "a.txt"}, d);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the font"), std::string::npos) << r.err;
}

// The page in a real browser: 80 x 25 cells, each cell's background its
// VGA colour at the cell's corner; a file's markup is text, and no script
// runs.
TEST(RenderE2e, HtmlInARealBrowserShowsTheCells) {
  ASSERT_EQ(system("command -v chromium >/dev/null"), 0) << "chromium is not installed";
  ScopedTempDir dir(false);
  // Ten colour codes of ten backgrounds; rows of spaces in runs of them.
  std::string record(58, '\0');
  const uint8_t kAttrs[10] = {0x07, 0x17, 0x27, 0x37, 0x47, 0x57, 0x67, 0x70, 0x1F, 0x4E};
  for (int i = 0; i < 10; ++i) record[36 + i] = static_cast<char>(kAttrs[i]);
  record[57] = 1;
  WriteFile(dir.path(), "defaults.qvk", record);
  std::string content;
  for (int row = 0; row < 25; ++row) {
    for (int run = 0; run < 10; ++run) {
      content += "\x03" + std::to_string((row + run) % 10) + std::string(8, ' ');
    }
    content += "\r\n";
  }
  WriteFile(dir.path(), "cells.txt", content);
  Ran r = RunAlone({"--render", "html", "-o", "cells.html", "cells.txt"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shot = dir.path() + "/shot.png";
  Chromium(dir.path() + "/cells.html", "--screenshot=" + shot, dir.path());
  int w = 0, h = 0;
  std::vector<uint32_t> rgb = DecodeRgb(ReadFile(shot), &w, &h);
  ASSERT_FALSE(rgb.empty()) << "no screenshot";
  // The screen's right edge: the last pixel not of the page's black, on any
  // row (a row may end in a black cell).
  int right = 0;
  for (int y = 8; y < 25 * 16; y += 16) {
    int x = w - 1;
    while (x > right && rgb[static_cast<size_t>(y * w + x)] == 0) --x;
    right = std::max(right, x);
  }
  const double cell = (right + 1) / 80.0;
  ASSERT_GT(cell, 6.0);
  ASSERT_LE(25 * 16, h);
  Screen screen;
  {
    ScriptedTerminal terminal;
    Console console(screen, terminal);
    console.SetTextAttribute(15);
    console.ClearScreen();
    Settings s = DefaultSettings();
    std::memcpy(s.colour_attr, kAttrs, 10);
    ViewFile(console, dir.path() + "/cells.txt", ChosenTable(s));
  }
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      int x = static_cast<int>((col - 1) * cell) + 1, y = (row - 1) * 16 + 1;
      uint32_t want = kVgaPalette[(screen.At(col, row).attr >> 4) & 7];
      ASSERT_EQ(rgb[static_cast<size_t>(y * w + x)], want) << "cell (" << col << "," << row << ")";
    }
  }
  // Past the screen: the page's black.
  EXPECT_EQ(rgb[static_cast<size_t>(26 * 16 * w + 10)], 0u);

  WriteFile(dir.path(), "hostile.txt", "<script>alert(1)</script>\r\n");
  r = RunAlone({"--render", "html", "-o", "hostile.html", "hostile.txt"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dom = Chromium(dir.path() + "/hostile.html", "--dump-dom", dir.path());
  EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
}

}  // namespace
}  // namespace mview

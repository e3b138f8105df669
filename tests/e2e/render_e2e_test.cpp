// mview --render as a user runs it: the command line, and each format
// checked the way its reader sees it: a PNG decoded pixel by pixel, ANSI
// text through a terminal, an HTML page in a real browser.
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

TEST(RenderE2e, TheCommandLine) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  WriteFile(d, "a.txt", "file a");
  WriteFile(d, "b.txt", "file b");
  mkdir((d + "/out").c_str(), 0755);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out_starts, err_has;
    std::vector<std::string> files;  // under the directory, afterwards
  } kCases[] = {
      {"text to standard output", {"--render", "text", "a.txt"}, 0, "file a\n", "", {}},
      {"--render=FORMAT", {"--render=text", "b.txt"}, 0, "file b\n", "", {}},
      {"png to a file", {"--render", "png", "-o", "a.png", "a.txt"}, 0, "", "", {"a.png"}},
      {"several into a directory",
       {"--render", "html", "-o", "out", "a.txt", "b.txt", "a.txt"},
       0,
       "",
       "",
       {"out/a.txt.html", "out/b.txt.html", "out/a.txt-2.html"}},
      {"a mask into a directory",
       {"--render", "ansi", "-o", "out", "*.txt"},
       0,
       "",
       "",
       {"out/a.txt.ans", "out/b.txt.ans"}},
      {"standard input into a directory",
       {"--render", "text", "-o", "out", "-", "a.txt"},
       0,
       "",
       "",
       {"out/stdin.txt"}},
      {"several without -o",
       {"--render", "text", "a.txt", "b.txt"},
       64,
       "",
       "existing directory",
       {}},
      {"a mask into a file",
       {"--render", "text", "-o", "x.txt", "*.txt"},
       64,
       "",
       "existing directory",
       {}},
      {"nothing matches", {"--render", "text", "-o", ".", "nosuch*.txt"}, 1, "", "nothing matches 'nosuch*.txt'", {}},
      {"a missing file", {"--render", "text", "nosuch.txt"}, 1, "", "'nosuch.txt' does not exist", {}},
      {"--rows without --whole", {"--render", "text", "--rows", "3", "a.txt"}, 64, "", "--rows goes with --whole", {}},
      {"--rows out of range", {"--render", "text", "--whole", "--rows", "4096", "a.txt"}, 64, "", "1 to 4095", {}},
      {"a bare --color", {"--color", "a.txt"}, 64, "", "--color takes auto, always or never", {}},
      {"a missing font",
       {"--render", "png", "--font", "/no/such.psf", "-o", "f.png", "a.txt"},
       1,
       "",
       "cannot read the font",
       {}},
      {"an output that cannot be written",
       {"--render", "text", "-o", "/proc/none/x", "a.txt"},
       1,
       "",
       "cannot write",
       {}},
      {"an unknown format", {"--render", "gif", "a.txt"}, 64, "", "png, html, ansi or text", {}},
      {"-o without --render", {"-o", "x", "a.txt"}, 64, "", "-o goes with --render", {}},
      // The font draws the picture at a terminal; a pipe takes the text.
      {"--font without --render", {"--font", "f.psf", "--cell-width", "8", "a.txt"}, 0, "file a\n", "", {}},
      {"-j without --render", {"-j", "2", "a.txt"}, 64, "", "-j goes with --render", {}},
      {"-j 0", {"--render", "text", "-j", "0", "a.txt"}, 64, "", "from 1 to 32, not '0'", {}},
      {"-j of no number", {"--render", "text", "-jx", "a.txt"}, 64, "", "not 'x'", {}},
      {"--jobs=N", {"--render=text", "--jobs=3", "b.txt"}, 0, "file b\n", "", {}},
      // A trailing slash names a directory, made when it is not there.
      {"-o DIR/ made", {"--render", "text", "-o", "site/", "a.txt"}, 0, "", "", {"site/a.txt.txt"}},
      {"-o DIR/ made, a mask",
       {"--render", "html", "-o", "pages/", "*.txt"},
       0,
       "",
       "",
       {"pages/a.txt.html", "pages/b.txt.html"}},
      {"-o DIR/ there", {"--render", "text", "-o", "out/", "b.txt"}, 0, "", "", {"out/b.txt.txt"}},
      {"-o DIR/ not its parents",
       {"--render", "text", "-o", "no/such/", "a.txt"},
       1,
       "",
       "cannot make the directory 'no/such/': No such file or directory",
       {}},
      {"-o FILE/ of a file", {"--render", "text", "-o", "a.txt/", "b.txt"}, 1, "", "a.txt/", {}},
      {"a file that cannot be read",
       {"--render", "text", "/proc/self/mem"},
       1,
       "",
       "cannot read '/proc/self/mem'",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Ran r = RunAlone(c.args, d, "piped\r\n");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");  // reports go to standard error
    }
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    for (const std::string& f : c.files) {
      struct stat st;
      EXPECT_EQ(stat((d + "/" + f).c_str(), &st), 0) << f;
    }
  }
  EXPECT_EQ(ReadFile(d + "/out/stdin.txt").rfind("piped\n", 0), 0u);
}

// The names in a directory, sorted, and the contents of its files.
std::vector<std::pair<std::string, std::string>> DirectoryContents(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return entries;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name, e->d_type == DT_DIR ? "(a directory)" : ReadFile(path + "/" + name));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A batch on several workers leaves what one worker leaves: the same
// outputs under the same names, the same reports in the same order, the
// same status, and no temporary file; also when outputs cannot be put in
// place or inputs cannot be read, which are passed over.
TEST(RenderE2e, ABatchOnSeveralWorkersIsWhatOneWorkerMakes) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteFile(d, name, "\x03" + std::to_string(i % 10) + "file " + std::to_string(i) + "\r\n");
    many.push_back(name);
  }
  many.push_back("f7.txt");  // met again: f7.txt-2
  const std::vector<std::string> failing = {"f1.txt", "f2.txt",         "f3.txt", "/proc/self/mem",
                                            "f4.txt", "f5.txt", "/proc/self/mem", "f6.txt"};
  const struct {
    const char* name;
    std::string format;
    std::vector<std::string> files;
    bool blocked;  // f3's and f5's outputs are directories, so they cannot be put in place
  } kCases[] = {
      {"pngs", "png", many, false},
      {"pages", "html", many, false},
      {"texts with standard input", "text", {"f1.txt", "-", "f2.txt", "f1.txt"}, false},
      {"outputs that cannot be put in place, inputs that cannot be read", "text", failing, true},
  };
  int case_number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ++case_number;
    const std::string ext = c.format == "text" ? ".txt" : "." + c.format;
    Ran by_one, by_many;
    std::vector<std::pair<std::string, std::string>> left_by_one, left_by_many;
    for (const char* jobs : {"1", "4"}) {
      const std::string out = "out" + std::to_string(case_number) + "-" + jobs;
      mkdir((d + "/" + out).c_str(), 0755);
      if (c.blocked) {
        mkdir((d + "/" + out + "/f3.txt" + ext).c_str(), 0755);
        mkdir((d + "/" + out + "/f5.txt" + ext).c_str(), 0755);
      }
      std::vector<std::string> args = {"--render", c.format, "-j", jobs, "-o", out};
      args.insert(args.end(), c.files.begin(), c.files.end());
      Ran r = RunAlone(args, d, "from standard input\r\n");
      // The directory's own name differs: the reports are compared without it.
      for (size_t at; (at = r.err.find(out)) != std::string::npos;) {
        r.err.replace(at, out.size(), "OUT");
      }
      (jobs[0] == '1' ? by_one : by_many) = r;
      (jobs[0] == '1' ? left_by_one : left_by_many) = DirectoryContents(d + "/" + out);
    }
    EXPECT_EQ(by_many.status, by_one.status);
    EXPECT_EQ(by_many.err, by_one.err);
    EXPECT_EQ(by_many.out, "");
    ASSERT_EQ(left_by_many.size(), left_by_one.size());
    for (size_t i = 0; i < left_by_one.size(); ++i) {
      EXPECT_EQ(left_by_many[i].first, left_by_one[i].first);
      EXPECT_TRUE(left_by_many[i].second == left_by_one[i].second) << left_by_one[i].first;
    }
    if (c.files == many) {
      EXPECT_EQ(by_one.status, 0) << by_one.err;
      EXPECT_EQ(left_by_one.size(), 61u);
      EXPECT_EQ(left_by_one.back().first, "f9.txt" + ext);
    } else if (!c.blocked) {
      EXPECT_EQ(by_one.status, 0) << by_one.err;
      ASSERT_EQ(left_by_one.size(), 4u);
      EXPECT_EQ(left_by_one[3].first, "stdin.txt");
      EXPECT_EQ(left_by_one[3].second.rfind("from standard input\n", 0), 0u);
    } else {
      // Four lines, one for each failure, in order; the rest written.
      EXPECT_EQ(by_one.status, 1);
      EXPECT_EQ(std::count(by_one.err.begin(), by_one.err.end(), '\n'), 4) << by_one.err;
      EXPECT_LT(by_one.err.find("f3.txt"), by_one.err.find("/proc/self/mem")) << by_one.err;
      EXPECT_LT(by_one.err.find("f5.txt"), by_one.err.rfind("/proc/self/mem")) << by_one.err;
      ASSERT_EQ(left_by_one.size(), 6u) << by_one.err;  // f1, f2, f4, f6 and two directories
      EXPECT_EQ(left_by_one[5].first, "f6.txt.txt");
    }
  }
}

TEST(RenderE2e, APngIsNotWrittenToATerminal) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.txt", "file a");
  SessionOptions o = In(dir.path(), {"--render", "png", "a.txt"});
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_NE(ReadFile(o.stderr_path).find("-o FILE"), std::string::npos);
  EXPECT_EQ(s.Raw(), "");
}

// Each example as a PNG, every pixel against the viewer's own screen and
// the console font: foreground where the glyph is set, else background.
TEST(RenderE2e, ThePngOfEachExampleIsItsScreenPixelForPixel) {
  ScopedTempDir dir(false);
  for (const char* name : kExampleNames) {
    for (int width : {9, 8}) {
      SCOPED_TRACE(testing::Message() << name << ", cell width " << width);
      std::string png = dir.path() + "/x.png";
      Ran r = RunAlone({"--render", "png", "--cell-width", std::to_string(width), "-o", png,
                        kExamples + "/" + name},
                       dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      int w = 0, h = 0;
      std::vector<uint32_t> rgb = DecodeRgb(ReadFile(png), &w, &h);
      ASSERT_EQ(w, 80 * width);
      ASSERT_EQ(h, 400);
      Screen screen = ViewedScreen(kExamples + "/" + name);
      for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= kColumns; ++col) {
          Cell cell = screen.At(col, row);
          uint32_t fg = kVgaPalette[cell.attr & 15], bg = kVgaPalette[(cell.attr >> 4) & 7];
          // Every pixel of the cell is one of its two colours, and a blank
          // cell is all background.
          bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 255;
          for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < width; ++x) {
              uint32_t got =
                  rgb[static_cast<size_t>(((row - 1) * 16 + y) * w + (col - 1) * width + x)];
              ASSERT_TRUE(got == bg || (!blank && got == fg))
                  << "cell (" << col << "," << row << ") pixel (" << x << "," << y << ")";
            }
          }
        }
      }
    }
  }
}

// The harness's own decoding: a terminal's reads end wherever the kernel's
// buffer does, also inside a UTF-8 sequence, and that must still be one cell.
TEST(RenderE2e, ACharacterSplitBetweenReadsIsOneCell) {
  ScopedTempDir dir(false);
  SessionOptions o = In(dir.path(), {"-c", "exec sleep 5"});
  o.program = "/bin/sh";
  PtySession s(o);
  s.Feed("a\xe2");
  s.Feed("\x96");
  s.Feed("\x88" "b");
  EXPECT_EQ(s.Row(1), "a\xe2\x96\x88" "b");
}

// The ANSI text cat'ed to a terminal (whose line feeds become CR LF) gives
// the viewer's screen, cell for cell, in each colour mode, and leaves the
// cursor at the start of the line below it, where a shell's prompt goes.
TEST(RenderE2e, AnsiThroughATerminalIsTheScreen) {
  ScopedTempDir dir(false);
  for (const char* name : kExampleNames) {
    for (const char* colours : {"16", "8", "direct"}) {
      SCOPED_TRACE(testing::Message() << name << ", colours " << colours);
      std::string ans = dir.path() + "/x.ans";
      Ran r =
          RunAlone({"--render", "ansi", "--colours", colours, "-o", ans, kExamples + "/" + name},
                   dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      // cat, then a cursor hide as a mark that all of it has come through.
      SessionOptions o =
          In(dir.path(), {"-c", "cat '" + ans + "'; printf '\\033[?25l'; exec sleep 5"});
      o.program = "/bin/sh";
      o.rows = kRows + 1;  // room for the line below
      PtySession s(o);
      ASSERT_TRUE(s.WaitUntil([&] { return !s.CursorVisible(); }));
      EXPECT_EQ(s.CursorRow(), kRows + 1);
      EXPECT_EQ(s.CursorColumn(), 1);
      Screen screen = ViewedScreen(kExamples + "/" + name);
      for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= kColumns; ++col) {
          Cell cell = screen.At(col, row);
          std::string glyph(GlyphBytes(cell.ch, true));
          if (glyph == "\xc2\xa0") glyph = " ";
          std::string got = s.Glyph(col, row);
          if (got.empty()) got = " ";
          ASSERT_EQ(got, glyph) << "cell (" << col << "," << row << ")";
          const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
          if (std::string(colours) == "16") {
            ASSERT_EQ(s.Attribute(col, row), cell.attr) << "cell (" << col << "," << row << ")";
          } else if (std::string(colours) == "8") {
            ASSERT_EQ(s.Attribute(col, row), cell.attr & 0xF7) << col << "," << row;
            ASSERT_EQ(s.Bold(col, row), (fg & 8) != 0) << col << "," << row;
          } else {
            ASSERT_EQ(s.ForegroundRgb(col, row), static_cast<long>(kVgaPalette[fg]));
            ASSERT_EQ(s.BackgroundRgb(col, row), static_cast<long>(kVgaPalette[bg]));
            ASSERT_EQ(s.Blink(col, row), (cell.attr & 0x80) != 0);
          }
        }
      }
    }
  }
}

// The picture at the top of the README is what the renderer draws today.
TEST(RenderE2e, TheReadmePictureIsCurrent) {
  ScopedTempDir dir(false);
  std::string png = dir.path() + "/welcome.png";
  Ran r = RunAlone({"--render", "png", "-o", png, kExamples + "/1-welcome.txt"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  std::vector<uint32_t> fresh = DecodeRgb(ReadFile(png), &w1, &h1);
  std::vector<uint32_t> kept = DecodeRgb(ReadFile(kExamples + "/../docs/welcome.png"), &w2, &h2);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(h1, h2);
  EXPECT_TRUE(fresh == kept) << "docs/welcome.png is stale: mview --render png -o docs/welcome.png "
                                "examples/1-welcome.txt";
}

}  // namespace
}  // namespace mview

namespace mview {
namespace {

// The whole file as the renderer draws it in process, row by row.
struct TallRows : RowSink {
  std::vector<RowCells> rows;
  void TakeRow(const RowCells& row) override { rows.push_back(row); }
};
std::vector<RowCells> WholeRows(const std::string& path) {
  TallRows rows;
  TallScreen screen(rows);
  DrawWholeFile(screen, path, ChosenTable(DefaultSettings()));
  screen.Finish();
  return rows.rows;
}

// A tall picture of 300 rows, decoded: every pixel of every cell is one of
// its two colours, the glyph's where the font sets it; nothing came round
// after row 255. --rows cuts it; a file past 4095 rows fails alone.
TEST(RenderE2e, ATallPngIsTheWholeFilePixelForPixel) {
  ScopedTempDir dir(false);
  const std::string d = dir.path();
  std::string content;
  for (int k = 1; k <= 300; ++k) {
    content += (k % 7 == 0 ? "\x03" "4" : "") + std::string("row ") + std::to_string(k) + " \xdb\r\n";
  }
  WriteFile(d, "tall.txt", content);
  Ran r = RunAlone({"--render", "png", "--whole", "-o", d + "/tall.png", "tall.txt"}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint32_t> rgb = DecodeRgb(ReadFile(d + "/tall.png"), &w, &h);
  ASSERT_EQ(w, 720);
  ASSERT_EQ(h, 300 * 16);
  const std::vector<RowCells> rows = WholeRows(d + "/tall.txt");
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[299].ch), 8), "row 300 ");
  std::string error;
  const std::optional<Font> font = FindFont("", error);
  ASSERT_TRUE(font) << error;
  for (int row = 1; row <= 300; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      const uint8_t ch = rows[row - 1].ch[col - 1], attr = rows[row - 1].attr[col - 1];
      const uint32_t fg = kVgaPalette[attr & 15], bg = kVgaPalette[(attr >> 4) & 7];
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool set = (font->glyph[ch][y] & (0x80 >> x)) != 0;
          ASSERT_EQ(rgb[static_cast<size_t>(((row - 1) * 16 + y) * w + (col - 1) * 9 + x)],
                    set ? fg : bg)
              << "cell (" << col << "," << row << ") pixel (" << x << "," << y << ")";
        }
      }
    }
  }

  r = RunAlone({"--render", "png", "--whole", "--rows", "10", "-o", d + "/ten.png", "tall.txt"}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  DecodeRgb(ReadFile(d + "/ten.png"), &w, &h);
  EXPECT_EQ(h, 160);

  std::string longer;
  for (int k = 1; k <= 4096; ++k) longer += "\r\n";
  WriteFile(d, "long.txt", longer);
  mkdir((d + "/out").c_str(), 0755);
  r = RunAlone({"--render", "png", "--whole", "-o", "out", "long.txt", "tall.txt"}, d);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mview: 'long.txt' is more than 4095 rows long, more than a PNG of 16 pixels a row "
            "holds: --rows N draws its first N\n");
  struct stat st;
  EXPECT_NE(stat((d + "/out/long.txt.png").c_str(), &st), 0);
  EXPECT_EQ(stat((d + "/out/tall.txt.png").c_str(), &st), 0);
  r = RunAlone({"--render", "png", "--whole", "--rows", "4095", "-o", "out", "long.txt"}, d);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Through the binary, on every example that fits the 80 x 25 screen: the
// whole file's lines are the screen's first rows, and the rest of the
// screen is blank. In every format the whole file is as tall as it is.
TEST(RenderE2e, TheWholeFileOfAnExampleThatFitsIsItsScreen) {
  ScopedTempDir dir(false);
  for (const char* name : kExampleNames) {
    SCOPED_TRACE(name);
    const std::string path = kExamples + "/" + name;
    Ran screen = RunAlone({"--render", "text", path}, dir.path());
    Ran whole = RunAlone({"--render", "text", "--whole", path}, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const size_t rows = static_cast<size_t>(std::count(whole.out.begin(), whole.out.end(), '\n'));
    EXPECT_EQ(rows, WholeRows(path).size());
    if (rows <= static_cast<size_t>(kRows)) {
      EXPECT_EQ(screen.out, whole.out + std::string(kRows - rows, '\n'));
    }
    Ran html = RunAlone({"--render", "html", "--whole", path}, dir.path());
    const size_t pre = html.out.find("<pre"), end = html.out.find("</pre>");
    ASSERT_TRUE(pre != std::string::npos && end != std::string::npos) << html.out;
    EXPECT_EQ(static_cast<size_t>(std::count(html.out.begin() + static_cast<long>(pre),
                                             html.out.begin() + static_cast<long>(end), '\n')),
              rows - 1);
    Ran ansi = RunAlone({"--render", "ansi", "--whole", "--palette", "direct", path}, dir.path());
    EXPECT_EQ(static_cast<size_t>(std::count(ansi.out.begin(), ansi.out.end(), '\n')), rows);
  }
}

}  // namespace
}  // namespace mview

namespace mview {
namespace {

// The whole file in ANSI, cat'ed to a terminal, gives the whole file's
// cells row for row, each line's colours reset at its end.
TEST(RenderE2e, TheWholeFileInAnsiThroughATerminalIsItsRows) {
  ScopedTempDir dir(false);
  for (const char* name : kExampleNames) {
    SCOPED_TRACE(name);
    const std::string path = kExamples + "/" + name;
    const std::vector<RowCells> rows = WholeRows(path);
    if (rows.size() > static_cast<size_t>(kRows)) continue;  // more than the window
    const std::string ans = dir.path() + "/x.ans";
    Ran r = RunAlone({"--render", "ansi", "--whole", "-o", ans, path}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    SessionOptions o =
        In(dir.path(), {"-c", "cat '" + ans + "'; printf '\\033[?25l'; exec sleep 5"});
    o.program = "/bin/sh";
    PtySession s(o);
    ASSERT_TRUE(s.WaitUntil([&] { return !s.CursorVisible(); }));
    for (size_t row = 1; row <= rows.size(); ++row) {
      for (int col = 1; col <= kColumns; ++col) {
        const uint8_t ch = rows[row - 1].ch[col - 1], attr = rows[row - 1].attr[col - 1];
        std::string glyph(GlyphBytes(ch, true));
        if (glyph == "\xc2\xa0") glyph = " ";
        std::string got = s.Glyph(col, static_cast<int>(row));
        if (got.empty()) got = " ";
        ASSERT_EQ(got, glyph) << "cell (" << col << "," << row << ")";
        ASSERT_EQ(s.Attribute(col, static_cast<int>(row)), attr) << col << "," << row;
      }
    }
    EXPECT_EQ(s.CursorRow(), static_cast<int>(rows.size()) + 1);
    EXPECT_EQ(s.Attribute(1, static_cast<int>(rows.size()) + 1), -1);  // reset: the default
  }
}

}  // namespace
}  // namespace mview

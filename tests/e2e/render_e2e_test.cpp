// mview --render as a user runs it: the command line, and each format
// checked the way its reader sees it: a PNG decoded pixel by pixel, ANSI
// text through a terminal, an HTML page in a real browser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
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
#include "tests/support/headless.h"
#include "tests/support/temp_dir.h"
#include "viewer/display.h"
#include "render/font.h"
#include "viewer/settings.h"
#include "viewer/whole_file.h"

namespace mview {
namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// The binary with no terminal at all, as from cron or CI.
Ran RunAlone(const std::vector<std::string>& args, const std::string& cwd,
             const std::string& input = "") {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(120);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<std::string> store = {MVIEW_BINARY};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  Ran r;
  char buffer[65536];
  // Read both to their ends (the outputs here are small enough for a pipe).
  for (int fd : {out[0], err[0]}) {
    std::string& into = fd == out[0] ? r.out : r.err;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(n));
    close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The screen the viewer leaves for the file at `path`, with the settings of
// the directory it is in (here: none, so the built-in tables).
Screen ViewedScreen(const std::string& path) {
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.SetTextAttribute(15);
  console.ClearScreen();
  ViewFile(console, path, ChosenTable(DefaultSettings()));
  return screen;
}

std::vector<uint32_t> DecodeRgb(const std::string& bytes, int* width, int* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<uint32_t> rgb;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    rgb.push_back((uint32_t{pixels[i]} << 16) | (uint32_t{pixels[i + 1]} << 8) | pixels[i + 2]);
  }
  return rgb;
}

const std::string kExamples = MVIEW_EXAMPLES;
const char* const kExampleNames[] = {"1-welcome.txt", "2-boxes.txt", "3-long.txt"};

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
      {"--font without --render", {"--font", "f.psf", "a.txt"}, 64, "", "goes with --render", {}},
      {"a file that cannot be read",
       {"--render", "text", "/proc/self/mem"},
       100,
       "",
       "Runtime error 100 at 0003:0002.",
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
// the viewer's screen, cell for cell, in each colour mode.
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
      PtySession s(o);
      ASSERT_TRUE(s.WaitUntil([&] { return !s.CursorVisible(); }));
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

// Runs headless Chromium on `page` with `what` (--screenshot=FILE or
// --dump-dom); its standard output.
std::string Chromium(const std::string& page, const std::string& what, const std::string& dir) {
  std::string command =
      "chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --window-size=1000,500 --user-data-dir=" +
      dir + "/profile " + (geteuid() == 0 ? "--no-sandbox " : "") + what + " 'file://" + page +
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

// The screen as the VGA picture, as a terminal that shows images gets it:
// the renderer's pictures through the viewer's pipe, and the kitty and
// sixel bytes the built viewer writes to a pseudo-terminal, decoded back
// to pixels and compared with the renderer's PNG of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/graphics.h"
#include "console/painter.h"
#include "render/font.h"
#include "render/screen_picture.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/viewer_picture.h"
#include "tests/support/image_decoders.h"
#include "tests/support/screen_cells.h"
#include "tests/support/temp_dir.h"
#include "viewer/picture_client.h"

namespace mview {
namespace {

// A window of 100 x 40 cells of 10 x 20 pixels: room for the picture.
SessionOptions InRoomyWindow(const std::string& cwd, std::vector<std::string> args) {
  SessionOptions options = In(cwd, std::move(args));
  options.rows = 40;
  options.columns = 100;
  options.pixel_width = 1000;
  options.pixel_height = 800;
  return options;
}

// Equal pixel for pixel, or the first that differs.
void ExpectSamePixels(const std::vector<int>& got, const std::vector<int>& want,
                      size_t width = 720) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "pixel " << i % width << "," << i / width;
  }
}

// A PSF 1 font unlike the console's: each glyph's rows a pattern of its
// byte and row.
std::string MadeUpFont() {
  std::string psf = {'\x36', '\x04', '\x00', '\x10'};
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 16; ++r) psf += static_cast<char>((g * 7 + r * 29) ^ (r & 1 ? 0x81 : 0x3C));
  }
  return psf;
}

// The sixel image in `raw`, the first one.
SixelImage FirstSixel(const std::string& raw) {
  const size_t start = raw.find("\x1bP");
  if (start == std::string::npos) return SixelImage{};
  const size_t end = raw.find("\x1b\\", start);
  if (end == std::string::npos) return SixelImage{};
  return DecodeSixel(raw.substr(start, end + 2 - start));
}

TEST(PictureE2e, TheRendererDrawsTheScreenAndTheKittyChunksCarryItsPixels) {
  std::string error;
  std::optional<Font> font = FindFont("", error);
  ASSERT_TRUE(font) << error;
  Screen screen;
  for (int a = 0; a < 256; ++a) {
    screen.set_text_attribute(static_cast<uint8_t>(a));
    const uint8_t byte = static_cast<uint8_t>(a ^ 0x5A);
    screen.WritePlain(&byte, 1);
  }
  screen.MoveCursor(7, 4);

  RendererPictures pictures(MVIEW_RENDER_BINARY);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "blink hidden" : "blink shown");
    PictureSource::Look look;
    look.blink_hidden = hidden;
    PictureSource::Picture pixels, png;
    ASSERT_TRUE(pictures.Draw(screen, look, &pixels));
    look.form = PictureSource::Form::kPng;
    ASSERT_TRUE(pictures.Draw(screen, look, &png));

    const Cells cells = CellsOf(screen);
    CellPictureOptions options;
    options.blink_hidden = hidden;
    options.cursor_column = 7;
    options.cursor_row = 4;
    const PalettePixels want = DrawCells(cells.ch, cells.attr, *font, options);
    ASSERT_EQ(pixels.pixels.width, 720);
    ASSERT_EQ(pixels.pixels.height, 400);
    ASSERT_TRUE(pixels.pixels.pixels == want.pixels);

    // The PNG, sent as kitty chunks and joined again, is the same pixels.
    std::vector<KittyCommandParts> sent = DecodeKitty(KittyShow(1, png.png), &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GT(sent[0].chunk_sizes.size(), 1u);
    int width = 0, height = 0;
    const std::vector<int> colours = PngColours(sent[0].payload, &width, &height);
    ASSERT_EQ(width, 720);
    ASSERT_EQ(height, 400);
    for (size_t i = 0; i < colours.size(); ++i) {
      ASSERT_EQ(colours[i], want.pixels[i]) << "pixel " << i % 720 << "," << i / 720;
    }
  }
}

// The kitty commands in `raw` from `from` on.
std::vector<KittyCommandParts> KittyFrom(const PtySession& s, size_t from) {
  std::string error;
  std::vector<KittyCommandParts> commands = DecodeKitty(s.Raw().substr(from), &error);
  return error.empty() ? commands : std::vector<KittyCommandParts>{};
}

size_t CountAction(const std::vector<KittyCommandParts>& commands, const std::string& action) {
  size_t n = 0;
  for (const auto& c : commands) n += c.keys.count("a") && c.keys.at("a") == action;
  return n;
}

TEST(PictureE2e, KittyShowsTheFileAsThePicture) {
  ScopedTempDir dir(false);
  const std::string file = std::string(MVIEW_EXAMPLES) + "/1-welcome.txt";
  PtySession s(InRoomyWindow(dir.path(), {"--graphics", "kitty", file}));
  ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, 0), "T") == 1; }));
  const std::vector<KittyCommandParts> sent = KittyFrom(s, 0);
  // One image, one id; besides it, the query that a forced protocol asks too.
  for (const auto& c : sent) EXPECT_EQ(c.keys.at("i"), c.keys.at("a") == "q" ? "31" : "1");
  int width = 0, height = 0;
  std::vector<int> got;
  for (const auto& c : sent) {
    if (c.keys.at("a") == "T") got = PngColours(c.payload, &width, &height);
  }
  ExpectSamePixels(got, ViewerColours(file, true));
  // The example blinks: a second frame, looped.
  EXPECT_EQ(CountAction(sent, "f"), 1u);
  // The pictures came from the renderer: the viewer has mapped neither
  // zlib nor libpng.
  const std::string maps = ReadFile("/proc/" + std::to_string(s.pid()) + "/maps");
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps.find("libz.so"), std::string::npos);
  EXPECT_EQ(maps.find("libpng"), std::string::npos);
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  // At the end the picture stays, shown once more without the cursor.
  const std::vector<KittyCommandParts> all = KittyFrom(s, 0);
  size_t last_show = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    if (all[k].keys.at("a") == "T") {
      got = PngColours(all[k].payload, &width, &height);
      last_show = k;
    }
  }
  for (size_t k = last_show; k < all.size(); ++k) EXPECT_NE(all[k].keys.at("a"), "d");
  // The cursor goes below the picture (400 pixels, rows 1-20 of 20 pixels)
  // and the cells under it, which stay, since libvterm did not answer the
  // kitty query: to the start of the row below the prompt's.
  const size_t end_of_picture = s.Raw().rfind("\x1b\\");
  ASSERT_NE(end_of_picture, std::string::npos);
  EXPECT_NE(s.Raw().find("\x1b[25;1H\r\n", end_of_picture), std::string::npos)
      << testing::PrintToString(s.Raw().substr(end_of_picture));
  ExpectSamePixels(got, ViewerColours(file, false));
}

TEST(PictureE2e, KittyRepaintsOnChangeOnlyAndGivesWayToCellsWhenTheWindowIsSmall) {
  ScopedTempDir dir(false);
  PtySession s(InRoomyWindow(dir.path(), {"--graphics", "kitty"}));
  ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, 0), "T") == 1; }));
  // A key that changes nothing (F5 at the name prompt) sends nothing.
  size_t mark = s.Raw().size();
  s.Send("\x1b[15~");
  s.WaitUntil([] { return false; }, 300);
  EXPECT_EQ(s.Raw().size(), mark);
  // A typed character is echoed: a new picture.
  s.Send("x");
  ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, mark), "T") == 1; }));
  // Too few pixels: the picture goes, the cells come.
  mark = s.Raw().size();
  s.Resize(40, 100, 700, 800);
  ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, mark), "d") == 1; }));
  ASSERT_TRUE(s.WaitForText("Enter filename (or mask): x")) << s.Screen();
  EXPECT_EQ(CountAction(KittyFrom(s, mark), "T"), 0u);
  // Room again: the picture is back.
  mark = s.Raw().size();
  s.Resize(40, 100, 1000, 800);
  ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, mark), "T") == 1; }));
  s.Signal(SIGINT);
  EXPECT_EQ(s.WaitExit(), 255);
}

// --font and --cell-width hold for the picture at a terminal as for the
// PNG: the picture each protocol carries is the PNG's pixels, 640 x 400.
TEST(PictureE2e, TheFontAndCellWidthGivenDrawThePicture) {
  ScopedTempDir dir(false);
  const std::string font = dir.path() + "/made-up.psf";
  WriteFile(dir.path(), "made-up.psf", MadeUpFont());
  const std::string file = std::string(MVIEW_EXAMPLES) + "/2-boxes.txt";
  const std::vector<int> want = ViewerColours(file, true, font, 8);
  ASSERT_FALSE(want.empty());
  // Not the console font's picture (which the same file at 8 pixels a cell
  // would give).
  ASSERT_NE(want, ViewerColours(file, true, "", 8));
  for (const char* protocol : {"kitty", "sixel"}) {
    SCOPED_TRACE(protocol);
    PtySession s(InRoomyWindow(
        dir.path(), {"--graphics", protocol, "--font", "made-up.psf", "--cell-width", "8", file}));
    int width = 0, height = 0;
    std::vector<int> got;
    if (std::string(protocol) == "kitty") {
      ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, 0), "T") >= 1; }));
      for (const auto& c : KittyFrom(s, 0)) {
        if (c.keys.at("a") == "T" && got.empty()) got = PngColours(c.payload, &width, &height);
      }
    } else {
      ASSERT_TRUE(s.WaitUntil([&] { return FirstSixel(s.Raw()).ok; })) << FirstSixel(s.Raw()).error;
      const SixelImage sixel = FirstSixel(s.Raw());
      width = sixel.width;
      height = sixel.height;
      got = sixel.pixels;
    }
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 400);
    ExpectSamePixels(got, want, 640);
    s.Send("\x1b");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

TEST(PictureE2e, SixelShowsTheFileWithColoursWithinOneLevel) {
  ScopedTempDir dir(false);
  const std::string file = std::string(MVIEW_EXAMPLES) + "/2-boxes.txt";
  PtySession s(InRoomyWindow(dir.path(), {"--graphics", "sixel", file}));
  auto image = [&] {
    const size_t start = s.Raw().find("\x1bP");
    if (start == std::string::npos) return SixelImage{};
    const size_t end = s.Raw().find("\x1b\\", start);
    if (end == std::string::npos) return SixelImage{};
    return DecodeSixel(s.Raw().substr(start, end + 2 - start));
  };
  ASSERT_TRUE(s.WaitUntil([&] { return image().ok; })) << image().error;
  const SixelImage sixel = image();
  ASSERT_EQ(sixel.width, 720);
  ASSERT_EQ(sixel.height, 400);
  for (const auto& [index, percent] : sixel.registers) {
    for (int k = 0; k < 3; ++k) {
      const int level = static_cast<int>((kVgaPalette[index] >> (16 - 8 * k)) & 0xFF);
      EXPECT_LE(std::abs(percent[k] * 255 / 100 - level), 1) << index;
    }
  }
  ExpectSamePixels(sixel.pixels, ViewerColours(file, true));
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A SAUCE record of ANSi art in the font `font`, asking for iCE colours
// when `ice` is set.
std::string ArtSauce(bool ice, const std::string& font) {
  std::string r = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20270102" + std::string(4, '\0');
  r += std::string("\x01\x01\x50\x00\x19\x00", 6) + std::string(4, '\0');
  r += '\0';  // no comments
  r += ice ? '\x01' : '\0';
  std::string f = font;
  f.resize(22, '\0');
  return r + f;
}

// The picture a terminal that shows images gets is the PNG's of the same
// file: in the code page the run or the file's record asks for, in its
// font, and with iCE colours where the record asks for them (a bright
// background where the blink bit is, and nothing blinking). Rows 1-24:
// the viewer's prompt stands on row 25.
TEST(PictureE2e, ThePictureIsInTheFilesCodePageAndColours) {
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    bool ice;
  } kCases[] = {
      {"cp866.txt", high, {"--codepage", "866"}, false},
      {"cp850.ans", high + "\x1a" + ArtSauce(false, "IBM VGA 850"), {}, false},
      {"ice.ans",
       "\x1b[0;5;1;33;44mbright blue under yellow\x1b[0;5;41m on bright red \xdb\xb1 " + high +
           "\x1a" + ArtSauce(true, "IBM VGA"),
       {},
       true},
      {"utf8.txt", "caf\xc3\xa9 \xe2\x96\x91 \xd0\xaf \xe2\x82\xac\r\n", {"--codepage", "utf-8"}, false},
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir(false);
    WriteFile(dir.path(), c.name, c.bytes);
    std::vector<std::string> render = {"--render", "png", "-o", "want.png"};
    render.insert(render.end(), c.args.begin(), c.args.end());
    render.push_back(c.name);
    std::string command = MVIEW_BINARY;
    for (const std::string& arg : render) command += " '" + arg + "'";
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0) << command;
    int width = 0, height = 0;
    std::vector<int> want = PngColours(ReadFile(dir.path() + "/want.png"), &width, &height);
    ASSERT_EQ(want.size(), 720u * 400u) << c.name;
    want.resize(720u * 24 * 16);
    // Not the picture of the same cells in CP437 without iCE colours.
    if (c.name != std::string("utf8.txt")) {
      render.insert(render.end() - 1, {"--format", "plain", "--codepage", "437"});
      command = MVIEW_BINARY;
      for (const std::string& arg : render) command += " '" + arg + "'";
      ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0) << command;
      std::vector<int> plain = PngColours(ReadFile(dir.path() + "/want.png"), &width, &height);
      plain.resize(want.size());
      ASSERT_NE(plain, want) << c.name;
    }
    for (const char* protocol : {"kitty", "sixel"}) {
      SCOPED_TRACE(std::string(c.name) + " " + protocol);
      std::vector<std::string> args = {"--graphics", protocol};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(c.name);
      PtySession s(InRoomyWindow(dir.path(), args));
      std::vector<int> got;
      if (std::string(protocol) == "kitty") {
        ASSERT_TRUE(s.WaitUntil([&] { return CountAction(KittyFrom(s, 0), "T") >= 1; }));
        for (const auto& k : KittyFrom(s, 0)) {
          if (k.keys.at("a") == "T" && got.empty()) got = PngColours(k.payload, &width, &height);
        }
        // In iCE colours nothing blinks: no second frame.
        if (c.ice) {
          EXPECT_EQ(CountAction(KittyFrom(s, 0), "f"), 0u);
        }
      } else {
        ASSERT_TRUE(s.WaitUntil([&] { return FirstSixel(s.Raw()).ok; })) << FirstSixel(s.Raw()).error;
        got = FirstSixel(s.Raw()).pixels;
      }
      ASSERT_EQ(got.size(), 720u * 400u);
      got.resize(want.size());
      ExpectSamePixels(got, want);
      s.Send("\x1b");
      EXPECT_EQ(s.WaitExit(), 0);
    }
  }
}

}  // namespace
}  // namespace mview

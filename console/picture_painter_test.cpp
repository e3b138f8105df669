#include "console/picture_painter.h"

#include <gtest/gtest.h>

#include "tests/support/image_decoders.h"

namespace mview {
namespace {

// Pictures of a screen without a font: each cell's pixels its foreground
// (its background when hidden by the blink), the cursor's cell 15; the PNG
// form a text that names the screen, for the tests to read back.
class FakeSource : public PictureSource {
 public:
  bool Draw(const Screen& screen, const Look& look, Picture* out) override {
    const bool blink_hidden = look.blink_hidden;
    const Form form = look.form;
    ++draws;
    page = look.page;
    ice = look.ice;
    if (fail) return false;
    out->pixels.width = PicturePainter::PictureWidth(this);
    out->pixels.height = PicturePainter::kHeight;
    out->pixels.pixels.assign(static_cast<size_t>(out->pixels.width) * out->pixels.height, 0);
    for (int y = 0; y < out->pixels.height; ++y) {
      for (int x = 0; x < out->pixels.width; ++x) {
        const Cell cell = screen.At(x / 9 + 1, y / 16 + 1);
        const bool cursor = look.cursor && x / 9 + 1 == screen.cursor_column() &&
                            y / 16 + 1 == screen.cursor_row();
        const bool hidden = blink_hidden && (cell.attr & 0x80);
        out->pixels.pixels[static_cast<size_t>(y) * out->pixels.width + x] = static_cast<char>(
            cursor ? 15 : hidden ? (cell.attr >> 4) & 7 : cell.attr & 0x0F);
      }
    }
    out->png.clear();
    if (form == Form::kPng) {
      out->png = std::string("png of ") + static_cast<char>(screen.At(1, 1).ch) +
                 (blink_hidden ? " hidden" : " shown");
    }
    return true;
  }
  int draws = 0;
  bool fail = false;
  const CodePage* page = nullptr;  // the look of the last drawing
  bool ice = false;
};

std::vector<KittyCommandParts> Kitty(const std::string& out) {
  std::string error;
  std::vector<KittyCommandParts> commands = DecodeKitty(out, &error);
  EXPECT_EQ(error, "");
  return commands;
}

TEST(PicturePainterTest, KittyRepaintsOnlyWhatChangedAndReusesOneImage) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kKitty, &source);
  Screen screen;
  screen.Write(reinterpret_cast<const uint8_t*>("A"), 1);
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  // Over the cells: cursor hidden, then the image at the top left; the
  // window is never cleared, so a terminal that shows no picture still
  // shows the cells.
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b_G", 0), 0u);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  std::vector<KittyCommandParts> sent = Kitty(out);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keys.at("a"), "T");
  EXPECT_EQ(sent[0].keys.at("i"), "1");
  EXPECT_EQ(sent[0].payload, "png of A shown");
  EXPECT_TRUE(painter.shown());

  // Nothing changed: nothing sent, nothing drawn, however often.
  const int draws = source.draws;
  for (int64_t t : {1, 500, 100000}) {
    out.clear();
    EXPECT_TRUE(painter.Paint(screen, true, false, t, out));
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(source.draws, draws);
  EXPECT_EQ(painter.MsUntilDue(100000), -1);  // kitty blinks by itself

  // The cursor alone moved: a new picture under the same id, no clear.
  screen.MoveCursor(5, 5);
  out.clear();
  EXPECT_TRUE(painter.Paint(screen, true, false, 100001, out));
  sent = Kitty(out);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keys.at("i"), "1");
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);

  // A cell changed during a long draw: not before a quarter second since.
  screen.Write(reinterpret_cast<const uint8_t*>("B"), 1);
  out.clear();
  EXPECT_TRUE(painter.Paint(screen, true, true, 100001 + 100, out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(painter.Paint(screen, true, true, 100001 + 250, out));
  EXPECT_EQ(Kitty(out).size(), 1u);
}

// Standing alone (the terminal said it shows pictures) the picture takes
// the cells' place on a cleared window; becoming so sends it again.
TEST(PicturePainterTest, APictureStandingAloneClearsTheCellsFirst) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kKitty, &source);
  Screen screen;
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  painter.set_alone(true);
  out.clear();
  ASSERT_TRUE(painter.Paint(screen, true, false, 10, out));
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[H\x1b_G", 0), 0u) << out;
  out.clear();
  ASSERT_TRUE(painter.Paint(screen, true, false, 20, out));
  EXPECT_EQ(out, "");
}

TEST(PicturePainterTest, APictureThatNoLongerFitsGoesAndComesBack) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kKitty, &source);
  Screen screen;
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  out.clear();
  EXPECT_FALSE(painter.Paint(screen, false, false, 10, out));
  std::vector<KittyCommandParts> sent = Kitty(out);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keys.at("a"), "d");
  EXPECT_EQ(sent[0].keys.at("i"), "1");
  EXPECT_FALSE(painter.shown());
  // Still too small: nothing more to take away.
  out.clear();
  EXPECT_FALSE(painter.Paint(screen, false, false, 20, out));
  EXPECT_EQ(out, "");
  // It fits again: the same screen's picture comes back over the cells.
  out.clear();
  EXPECT_TRUE(painter.Paint(screen, true, false, 30, out));
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(Kitty(out).size(), 1u);
  // A resize that leaves it fitting: sent again all the same.
  painter.Invalidate();
  out.clear();
  EXPECT_TRUE(painter.Paint(screen, true, false, 40, out));
  EXPECT_EQ(Kitty(out).size(), 1u);
}

TEST(PicturePainterTest, NoPictureToBeHadMeansCellsForGood) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kKitty, &source);
  Screen screen;
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  source.fail = true;
  screen.Write(reinterpret_cast<const uint8_t*>("x"), 1);
  out.clear();
  EXPECT_FALSE(painter.Paint(screen, true, false, 10, out));
  ASSERT_EQ(Kitty(out).size(), 1u);  // the old picture taken away
  EXPECT_TRUE(painter.broken());
  source.fail = false;
  const int draws = source.draws;
  out.clear();
  EXPECT_FALSE(painter.Paint(screen, true, false, 20, out));
  EXPECT_EQ(source.draws, draws);
  EXPECT_EQ(out, "");
}

TEST(PicturePainterTest, KittyBlinksByTwoFramesTheTerminalLoops) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kKitty, &source);
  Screen screen;
  screen.set_text_attribute(0x8C);
  screen.Write(reinterpret_cast<const uint8_t*>("Z"), 1);
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  std::vector<KittyCommandParts> sent = Kitty(out);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].payload, "png of Z shown");
  EXPECT_EQ(sent[2].keys.at("a"), "f");
  EXPECT_EQ(sent[2].payload, "png of Z hidden");
  EXPECT_EQ(sent[3].keys.at("s"), "3");

  // The next screen blinks too: the old image goes first, so that its
  // frames do not stay; then the two new frames.
  screen.Write(reinterpret_cast<const uint8_t*>("Y"), 1);
  out.clear();
  ASSERT_TRUE(painter.Paint(screen, true, false, 10, out));
  sent = Kitty(out);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].keys.at("a"), "d");
  EXPECT_EQ(sent[1].keys.at("a"), "T");
  EXPECT_EQ(sent[3].keys.at("a"), "f");
  // A screen without blinking cells after it: the old image goes too.
  Screen plain;
  out.clear();
  ASSERT_TRUE(painter.Paint(plain, true, false, 20, out));
  sent = Kitty(out);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].keys.at("a"), "d");
  EXPECT_EQ(sent[1].keys.at("a"), "T");
  // And the next plain one is sent without a delete.
  plain.Write(reinterpret_cast<const uint8_t*>("q"), 1);
  out.clear();
  ASSERT_TRUE(painter.Paint(plain, true, false, 30, out));
  sent = Kitty(out);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keys.at("a"), "T");
}

TEST(PicturePainterTest, SixelRedrawsTheBlinkingRowsAtTheBlinkRate) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kSixel, &source);
  Screen screen;
  screen.MoveCursor(1, 3);
  screen.set_text_attribute(0x8C);  // blinking light red on black, row 3
  screen.Write(reinterpret_cast<const uint8_t*>("Z"), 1);
  screen.set_text_attribute(0x07);
  screen.MoveCursor(10, 10);
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 1000, out));
  const size_t start = out.find("\x1bP");
  ASSERT_NE(start, std::string::npos);
  SixelImage image = DecodeSixel(out.substr(start));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.at(0, 32), 12);  // the blinking cell, shown
  EXPECT_EQ(image.at(9 * 9, 9 * 16 + 15), 15);  // the cursor's cell

  EXPECT_EQ(painter.MsUntilDue(1000), PicturePainter::kBlinkMs);
  out.clear();
  EXPECT_TRUE(painter.Paint(screen, true, false, 1000 + 100, out));
  EXPECT_EQ(out, "");
  // At the blink: the rows of the blinking cells alone, hidden.
  EXPECT_TRUE(painter.Paint(screen, true, false, 1000 + PicturePainter::kBlinkMs, out));
  EXPECT_EQ(out.rfind("\x1b[H\x1bP", 0), 0u);
  image = DecodeSixel(out.substr(3));
  ASSERT_TRUE(image.ok) << image.error;
  for (int y = 0; y < PicturePainter::kHeight; ++y) {
    const bool blink_row = y >= 32 && y < 48;
    ASSERT_EQ(image.at(0, y) != -1, blink_row) << y;
  }
  EXPECT_EQ(image.at(0, 32), 0);  // hidden: the background
  EXPECT_EQ(image.at(9, 32), 7);  // the row's other cells as they are
  // And shown again at the next.
  out.clear();
  EXPECT_TRUE(painter.Paint(screen, true, false, 1000 + 2 * PicturePainter::kBlinkMs, out));
  image = DecodeSixel(out.substr(3));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.at(0, 32), 12);

  // A screen without blinking cells has nothing due.
  Screen plain;
  out.clear();
  EXPECT_TRUE(painter.Paint(plain, true, false, 5000, out));
  EXPECT_EQ(painter.MsUntilDue(5000), -1);
}

TEST(PicturePainterTest, TheLastPictureHasNoCursorAndShowsTheBlinkingCells) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kSixel, &source);
  Screen screen;
  screen.set_text_attribute(0x8C);
  screen.Write(reinterpret_cast<const uint8_t*>("Z"), 1);
  screen.MoveCursor(3, 1);
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  out.clear();
  ASSERT_TRUE(painter.Paint(screen, true, false, PicturePainter::kBlinkMs, out));  // hidden now
  out.clear();
  EXPECT_TRUE(painter.Finish(screen, PicturePainter::kBlinkMs + 1, out));
  const SixelImage image = DecodeSixel(out.substr(out.find("\x1bP")));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.at(0, 0), 12);       // the blinking cell, visible
  EXPECT_EQ(image.at(2 * 9, 15), 7);   // no cursor in the third cell
  EXPECT_EQ(painter.MsUntilDue(PicturePainter::kBlinkMs + 1), -1);
  // Cells to the end: nothing to finish.
  PicturePainter cells(PicturePainter::Protocol::kKitty, &source);
  out.clear();
  EXPECT_FALSE(cells.Finish(screen, 0, out));
  EXPECT_EQ(out, "");
}

// How many frames (kitty's action f) `out` adds to an image.
size_t Frames(const std::string& out) {
  size_t n = 0;
  for (const KittyCommandParts& c : Kitty(out)) n += c.keys.count("a") && c.keys.at("a") == "f";
  return n;
}

// The look the console sets is the picture's: a change of code page or of
// iCE colours sends the picture again in it, and in iCE colours the blink
// bit is a background, so nothing blinks.
TEST(PicturePainterTest, ThePictureIsDrawnInTheLookSet) {
  FakeSource source;
  PicturePainter painter(PicturePainter::Protocol::kKitty, &source);
  Screen screen;
  screen.set_text_attribute(0x9E);  // blinking
  screen.Write(reinterpret_cast<const uint8_t*>("A"), 1);
  std::string out;
  ASSERT_TRUE(painter.Paint(screen, true, false, 0, out));
  EXPECT_EQ(source.page, &Cp437());
  EXPECT_FALSE(source.ice);
  EXPECT_EQ(Frames(out), 1u);  // the blink's second frame
  const CodePage& cp866 = *FindCodePage("866");
  for (const bool ice : {false, true}) {
    out.clear();
    painter.SetLook(cp866, ice);
    const int draws = source.draws;
    ASSERT_TRUE(painter.Paint(screen, true, false, 1000, out));
    EXPECT_GT(source.draws, draws) << ice;
    EXPECT_EQ(source.page, &cp866);
    EXPECT_EQ(source.ice, ice);
    EXPECT_EQ(Frames(out), ice ? 0u : 1u);
  }
  // The same look again: nothing to send.
  out.clear();
  painter.SetLook(cp866, true);
  ASSERT_TRUE(painter.Paint(screen, true, false, 2000, out));
  EXPECT_EQ(out, "");
}

TEST(PicturePainterTest, TheRowBelowThePicture) {
  EXPECT_EQ(PicturePainter::RowBelow(16), 25);
  EXPECT_EQ(PicturePainter::RowBelow(17), 24);  // 400 / 17 = 23.5: row 24 is below
  EXPECT_EQ(PicturePainter::RowBelow(13), 31);
  EXPECT_EQ(PicturePainter::RowBelow(0), 25);
}

}  // namespace
}  // namespace mview

#include "console/graphics.h"

#include <gtest/gtest.h>

#include <random>

#include "console/painter.h"
#include "tests/support/image_decoders.h"

namespace mview {
namespace {

PalettePixels RandomPicture(int width, int height, unsigned seed, int runs) {
  PalettePixels p;
  p.width = width;
  p.height = height;
  std::mt19937 random(seed);
  // Runs of one colour, long and short, so that repeats are coded and not.
  while (p.pixels.size() < static_cast<size_t>(width) * height) {
    const char colour = static_cast<char>(random() % 16);
    p.pixels.append(1 + random() % runs, colour);
  }
  p.pixels.resize(static_cast<size_t>(width) * height);
  return p;
}

TEST(SixelTest, TheDecodedImageHoldsEveryPixelsPaletteIndex) {
  const struct {
    int width, height, runs;
  } kShapes[] = {{720, 400, 40}, {13, 7, 1}, {1, 1, 1}, {50, 12, 200}, {31, 6, 3}};
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    const PalettePixels picture = RandomPicture(shape.width, shape.height, 7, shape.runs);
    const SixelImage image = DecodeSixel(EncodeSixel(picture, kVgaPalette));
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.p2, 1);  // pixels no colour sets stay as they are
    EXPECT_EQ(image.aspect_numerator, 1);
    EXPECT_EQ(image.aspect_denominator, 1);
    ASSERT_EQ(image.width, shape.width);
    ASSERT_EQ(image.height, shape.height);
    for (int y = 0; y < shape.height; ++y) {
      for (int x = 0; x < shape.width; ++x) {
        ASSERT_EQ(image.at(x, y), picture.pixels[static_cast<size_t>(y) * shape.width + x])
            << x << "," << y;
      }
    }
  }
}

TEST(SixelTest, RegistersHoldTheVgaColoursWithinOneLevel) {
  PalettePixels one{1, 1, std::string(1, '\0')};
  const SixelImage image = DecodeSixel(EncodeSixel(one, kVgaPalette));
  ASSERT_TRUE(image.ok) << image.error;
  ASSERT_EQ(image.registers.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    const std::array<int, 3> percent = image.registers.at(c);
    for (int k = 0; k < 3; ++k) {
      const int want = static_cast<int>((kVgaPalette[c] >> (16 - 8 * k)) & 0xFF);
      const int got = (percent[k] * 255 + 50) / 100;
      EXPECT_LE(std::abs(got - want), 1) << "colour " << c << " channel " << k;
    }
  }
  EXPECT_EQ(image.registers.at(6), (std::array<int, 3>{67, 33, 0}));  // brown
}

TEST(SixelTest, RowsLeftOutStayUntouched) {
  const PalettePixels picture = RandomPicture(40, 32, 3, 5);
  std::vector<bool> rows(32, false);
  for (int y = 16; y < 32; ++y) rows[y] = true;  // the second row of cells
  rows[3] = true;                                // and one pixel row in a band
  const SixelImage image = DecodeSixel(EncodeSixel(picture, kVgaPalette, rows));
  ASSERT_TRUE(image.ok) << image.error;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int want = rows[y] ? picture.pixels[static_cast<size_t>(y) * 40 + x] : -1;
      ASSERT_EQ(image.at(x, y), want) << x << "," << y;
    }
  }
}

TEST(KittyTest, ChunksCarryThePayloadBack) {
  for (size_t size : {0u, 1u, 2u, 3u, 3071u, 3072u, 3073u, 20000u}) {
    SCOPED_TRACE(size);
    std::string payload;
    for (size_t i = 0; i < size; ++i) payload += static_cast<char>((i * 131 + size) & 0xFF);
    std::string error;
    const std::string sent = KittyShow(1, payload);
    std::vector<KittyCommandParts> commands = DecodeKitty(sent, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(commands.size(), 1u);
    const KittyCommandParts& c = commands[0];
    EXPECT_EQ(c.payload, payload);
    EXPECT_EQ(c.keys.at("a"), "T");
    EXPECT_EQ(c.keys.at("f"), "100");
    EXPECT_EQ(c.keys.at("i"), "1");
    EXPECT_EQ(c.keys.at("q"), "2");
    EXPECT_EQ(c.keys.at("C"), "1");
    for (size_t n : c.chunk_sizes) EXPECT_LE(n, 4096u);
    for (size_t k = 0; k + 1 < c.chunk_sizes.size(); ++k) {
      EXPECT_EQ(c.chunk_sizes[k] % 4, 0u);
    }
    // Later chunks: only the continuation keys and m.
    for (size_t k = 0; k < c.later_keys.size(); ++k) {
      EXPECT_EQ(c.later_keys[k], k + 1 < c.later_keys.size() ? "q=2,m=1" : "q=2");
    }
  }
}

TEST(KittyTest, BlinkIsASecondFrameLoopedAndDeleteFreesTheImage) {
  const std::string frame(9000, 'x');
  std::string error;
  std::vector<KittyCommandParts> commands = DecodeKitty(KittyBlink(1, frame, 267), &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].keys.at("a"), "a");  // the first frame's gap
  EXPECT_EQ(commands[0].keys.at("r"), "1");
  EXPECT_EQ(commands[0].keys.at("z"), "267");
  EXPECT_EQ(commands[1].keys.at("a"), "f");  // the second frame
  EXPECT_EQ(commands[1].keys.at("z"), "267");
  EXPECT_EQ(commands[1].payload, frame);
  ASSERT_FALSE(commands[1].later_keys.empty());
  for (const std::string& keys : commands[1].later_keys) EXPECT_EQ(keys.rfind("a=f,", 0), 0u);
  EXPECT_EQ(commands[2].keys.at("s"), "3");  // looping
  EXPECT_EQ(commands[2].keys.at("v"), "1");  // for ever
  for (const auto& c : commands) EXPECT_EQ(c.keys.at("i"), "1");

  commands = DecodeKitty(KittyDelete(1), &error);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].keys.at("a"), "d");
  EXPECT_EQ(commands[0].keys.at("d"), "I");
  EXPECT_EQ(commands[0].keys.at("i"), "1");
}

}  // namespace
}  // namespace mview

#include "tests/e2e/viewer_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/painter.h"
#include "console/screen.h"
#include "render/font.h"
#include "render/screen_picture.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/screen_cells.h"
#include "tests/support/temp_dir.h"

namespace mview {

std::vector<uint32_t> DecodeRgb(const std::string& png, int* width, int* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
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

int VgaIndex(uint32_t rgb) {
  for (int c = 0; c < 16; ++c) {
    if (kVgaPalette[c] == rgb) return c;
  }
  return -1;
}

std::vector<int> PngColours(const std::string& png, int* width, int* height) {
  std::vector<int> colours;
  for (uint32_t rgb : DecodeRgb(png, width, height)) colours.push_back(VgaIndex(rgb));
  return colours;
}

std::vector<int> ViewerColours(const std::string& file, bool cursor, const std::string& font_path,
                               int cell_width) {
  ScopedTempDir dir(false);
  const std::string png = dir.path() + "/out.png";
  std::string command = std::string(MVIEW_BINARY) + " --render png -o " + png + " " + file;
  if (!font_path.empty()) command += " --font " + font_path;
  if (cell_width != 9) command += " --cell-width " + std::to_string(cell_width);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const int want_width = kColumns * cell_width;
  int width = 0, height = 0;
  std::vector<int> colours = PngColours(ReadFile(png), &width, &height);
  EXPECT_EQ(width, want_width);
  EXPECT_EQ(height, 400);
  std::string error;
  std::optional<Font> font = FindFont(font_path, error);
  EXPECT_TRUE(font) << error;
  if (!font || width != want_width || height != 400) return {};
  Screen screen;
  screen.set_text_attribute(15);
  screen.Clear();
  screen.MoveCursor(1, 25);
  const std::string prompt = "Press any key ...";
  screen.WritePlain(reinterpret_cast<const uint8_t*>(prompt.data()), prompt.size());
  const Cells cells = CellsOf(screen);
  CellPictureOptions options;
  options.cell_width = cell_width;
  if (cursor) {
    options.cursor_column = screen.cursor_column();
    options.cursor_row = screen.cursor_row();
  }
  const PalettePixels prompt_row = DrawCells(cells.ch, cells.attr, *font, options);
  const size_t prompt_start = 24u * 16u * static_cast<size_t>(want_width);
  for (size_t i = prompt_start; i < colours.size(); ++i) colours[i] = prompt_row.pixels[i];
  return colours;
}

}  // namespace mview

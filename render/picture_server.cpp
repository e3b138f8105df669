#include "render/picture_server.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "common/whole_io.h"
#include "render/formats.h"
#include "render/screen_picture.h"
#include "viewer/command_line.h"
#include "viewer/picture_protocol.h"

namespace mview {
int ServePictures(int in_fd, int out_fd, const Font& font, int cell_width,
                  const std::string& font_path) {
  // Each code page's font, found the first time its cells come.
  std::map<const CodePage*, std::optional<Font>> page_fonts;
  auto font_of = [&](const CodePage* page) -> const Font& {
    if (page == nullptr || page == &Cp437()) return font;
    auto [it, first] = page_fonts.try_emplace(page);
    if (first) {
      std::string error;
      it->second = FindFont(font_path, error, *page);
    }
    return it->second ? *it->second : font;
  };
  picture_protocol::Request request;
  for (;;) {
    // The end of the pipe before a request is the viewer's goodbye.
    ssize_t n;
    do {
      n = read(in_fd, &request, sizeof request);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return 0;
    if (n < 0) return 1;
    const auto got = static_cast<size_t>(n);
    if (got < sizeof request &&
        !ReadWhole(in_fd, reinterpret_cast<char*>(&request) + got, sizeof request - got)) {
      return 1;
    }
    CellPictureOptions options;
    options.cell_width = cell_width;
    options.blink_hidden = request.blink_hidden != 0;
    options.ice = request.ice != 0;
    request.code_page[sizeof request.code_page - 1] = '\0';
    if (request.cursor_column >= 1 && request.cursor_column <= kColumns &&
        request.cursor_row >= 1 && request.cursor_row <= kRows) {
      options.cursor_column = request.cursor_column;
      options.cursor_row = request.cursor_row;
    }
    PalettePixels drawn =
        DrawCells(request.ch, request.attr, font_of(FindCodePage(request.code_page)), options);
    picture_protocol::Answer answer;
    answer.width = static_cast<uint32_t>(drawn.width);
    answer.height = static_cast<uint32_t>(drawn.height);
    std::string png;
    const std::string* body = &drawn.pixels;
    if (request.png != 0) {
      png = EncodePng(Picture{drawn.width, drawn.height, std::move(drawn.pixels)});
      body = &png;
    }
    answer.ok = body->empty() ? 0 : 1;
    answer.length = static_cast<uint32_t>(body->size());
    if (!WriteWhole(out_fd, &answer, sizeof answer) ||
        !WriteWhole(out_fd, body->data(), body->size())) {
      return 1;
    }
  }
}

int RunPictureServer(const std::vector<std::string>& args) {
  std::string font_path;
  int cell_width = 9;
  for (size_t k = 0; k < args.size(); k += 2) {
    if (k + 1 == args.size()) return kUsageExitStatus;
    if (args[k] == "--font" && font_path.empty() && !args[k + 1].empty()) {
      font_path = args[k + 1];
    } else if (args[k] == "--cell-width" && (args[k + 1] == "8" || args[k + 1] == "9")) {
      cell_width = args[k + 1][0] - '0';
    } else {
      return kUsageExitStatus;
    }
  }
  // No font, no pictures: the viewer then shows cells, and can say why
  // from the status.
  std::string error;
  std::optional<Font> font = FindFont(font_path, error);
  if (!font) {
    return font_path.empty() ? picture_protocol::kNoFontStatus : picture_protocol::kFontNamedStatus;
  }
  return ServePictures(0, 1, *font, cell_width, font_path);
}

}  // namespace mview

#include "render/picture_server.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "render/formats.h"
#include "render/screen_picture.h"
#include "viewer/picture_protocol.h"

namespace mview {
namespace {

// All of `size` bytes, or false at the end of the pipe or a failure.
bool ReadFully(int fd, void* to, size_t size) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool WriteFully(int fd, const void* from, size_t size) {
  const auto* p = static_cast<const char*>(from);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

int ServePictures(int in_fd, int out_fd, const Font& font) {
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
        !ReadFully(in_fd, reinterpret_cast<char*>(&request) + got, sizeof request - got)) {
      return 1;
    }
    CellPictureOptions options;
    options.blink_hidden = request.blink_hidden != 0;
    if (request.cursor_column >= 1 && request.cursor_column <= kColumns &&
        request.cursor_row >= 1 && request.cursor_row <= kRows) {
      options.cursor_column = request.cursor_column;
      options.cursor_row = request.cursor_row;
    }
    PalettePixels drawn = DrawCells(request.ch, request.attr, font, options);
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
    if (!WriteFully(out_fd, &answer, sizeof answer) ||
        !WriteFully(out_fd, body->data(), body->size())) {
      return 1;
    }
  }
}

}  // namespace mview

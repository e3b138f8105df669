// What the viewer and the renderer say to each other when the renderer
// draws the viewer's screen as a picture: the viewer starts
// `mview-render --serve-pictures [--font FILE] [--cell-width 8|9]` with
// pipes as its standard input and output (the font and the cells' width
// for the whole run), sends a request for each picture and reads the answer. Both are
// fixed-layout records in this machine's byte order; the two programs are
// always built together.
#ifndef MVIEW_VIEWER_PICTURE_PROTOCOL_H_
#define MVIEW_VIEWER_PICTURE_PROTOCOL_H_

#include <cstdint>

#include "console/screen.h"

namespace mview::picture_protocol {

inline constexpr char kServeArgument[] = "--serve-pictures";
/// The renderer's exit status when it found no font to draw with.
inline constexpr int kNoFontStatus = 3;
/// The renderer's exit status when the font named by --font could not be
/// loaded.
inline constexpr int kFontNamedStatus = 4;

struct Request {
  uint8_t png = 0;           // 1: a PNG file; 0: palette pixels
  uint8_t blink_hidden = 0;  // 1: blinking cells in their hidden phase
  uint8_t cursor_column = 0;  // 1..80; 0: no cursor
  uint8_t cursor_row = 0;     // 1..25
  uint8_t ice = 0;            // 1: the blink bit is a bright background
  char code_page[15] = {};    // the cells' code page's name ("437", "850", ...)
  uint8_t ch[kRows][kColumns] = {};
  uint8_t attr[kRows][kColumns] = {};
};

struct Answer {
  uint32_t ok = 0;  // 1 when a picture follows
  uint32_t width = 0, height = 0;
  uint32_t length = 0;  // bytes that follow: width * height pixels, or the PNG
};

/// More is never asked for or sent: a larger answer is a broken renderer.
inline constexpr uint32_t kMaxLength = 4u << 20;

}  // namespace mview::picture_protocol

#endif  // MVIEW_VIEWER_PICTURE_PROTOCOL_H_

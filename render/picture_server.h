// The renderer as the viewer's picture maker: answers each request on
// `in_fd` (the screen's cells) with its picture on `out_fd`, until the
// viewer closes the pipe. See viewer/picture_protocol.h.
#ifndef MVIEW_RENDER_PICTURE_SERVER_H_
#define MVIEW_RENDER_PICTURE_SERVER_H_

#include <string>
#include <vector>

#include "render/font.h"

namespace mview {

/// Draws in `font` with cells `cell_width` pixels wide (9 or 8): cells of
/// code page 437 in it, those of another page in the font FindFont() finds
/// for that page at `font_path` ("" the console's), as the PNG does, else
/// in `font`. Returns 0 when the viewer has closed the pipe, 1 when a read
/// or write failed.
int ServePictures(int in_fd, int out_fd, const Font& font, int cell_width,
                  const std::string& font_path = "");

/// The renderer run as `mview-render --serve-pictures ARGS...`: ARGS are
/// "--font FILE" and "--cell-width 8|9", each at most once. Returns the
/// exit status (picture_protocol's for a font not found, the usage
/// status for other arguments).
int RunPictureServer(const std::vector<std::string>& args);

}  // namespace mview

#endif  // MVIEW_RENDER_PICTURE_SERVER_H_

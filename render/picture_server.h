// The renderer as the viewer's picture maker: answers each request on
// `in_fd` (the screen's cells) with its picture on `out_fd`, until the
// viewer closes the pipe. See viewer/picture_protocol.h.
#ifndef MVIEW_RENDER_PICTURE_SERVER_H_
#define MVIEW_RENDER_PICTURE_SERVER_H_

#include "render/font.h"

namespace mview {

/// Returns 0 when the viewer has closed the pipe, 1 when a read or write
/// failed.
int ServePictures(int in_fd, int out_fd, const Font& font);

}  // namespace mview

#endif  // MVIEW_RENDER_PICTURE_SERVER_H_

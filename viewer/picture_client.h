// Pictures of the screen from the renderer, run as a second process the
// first time one is asked for: the viewer itself never loads the font's
// zlib nor libpng. See viewer/picture_protocol.h.
#ifndef MVIEW_VIEWER_PICTURE_CLIENT_H_
#define MVIEW_VIEWER_PICTURE_CLIENT_H_

#include <sys/types.h>

#include <string>

#include "console/picture_source.h"

namespace mview {

/// The renderer beside this program (in a build), under libexec (when
/// installed), else `fallback`.
std::string RendererPath(const std::string& fallback);

/// How the pictures are drawn: the options --font and --cell-width.
struct PictureLook {
  std::string font;    // a PSF font file; "": the console font
  int cell_width = 9;  // 9 (720 x 400) or 8 (640 x 400)
};

class RendererPictures final : public PictureSource {
 public:
  /// The renderer is looked for as RendererPath(fallback) says when it is
  /// first needed.
  explicit RendererPictures(std::string fallback, PictureLook look = {})
      : renderer_(std::move(fallback)), look_(std::move(look)) {}
  /// Ends the renderer.
  ~RendererPictures() override;
  RendererPictures(const RendererPictures&) = delete;
  RendererPictures& operator=(const RendererPictures&) = delete;

  bool Draw(const Screen& screen, const Look& look, Picture* out) override;
  std::string WhyNone() const override { return why_none_; }
  int cell_width() const override { return look_.cell_width; }

 private:
  bool Start();
  void Stop();
  // `size` bytes within the time left of `deadline_ms` from now.
  bool Receive(void* to, size_t size, int deadline_ms);

  std::string renderer_;
  PictureLook look_;
  pid_t pid_ = -1;
  int stopped_status_ = -1;  // how the renderer ended, once it has
  int to_ = -1, from_ = -1;
  bool broken_ = false;
  std::string why_none_;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_PICTURE_CLIENT_H_

// The pictures the e2e tests compare: a PNG as pixels, and what the viewer
// shows of a file at its last prompt as the renderer draws it, the picture
// a terminal that shows images should show.
#ifndef MVIEW_TESTS_E2E_VIEWER_PICTURE_H_
#define MVIEW_TESTS_E2E_VIEWER_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace mview {

/// A PNG's pixels as 0xRRGGBB, row by row; empty when it is not one.
std::vector<uint32_t> DecodeRgb(const std::string& png, int* width, int* height);

/// The index of the VGA colour `rgb` is exactly, or -1 for another.
int VgaIndex(uint32_t rgb);

/// A PNG as PC colours (VgaIndex of each pixel).
std::vector<int> PngColours(const std::string& png, int* width, int* height);

/// What the viewer shows of `file` at its last prompt, as PC colours,
/// 720 x 400 (640 x 400 for a `cell_width` of 8): the rows `mview --render
/// png` draws of it in the font at `font_path` ("": the console font), and
/// on row 25 the prompt "Press any key ..." in white, the cursor after it
/// (scan lines 14 and 15 of its cell) unless `cursor` is false. A failure
/// of the renderer or a missing font fails the test and gives an empty
/// picture.
std::vector<int> ViewerColours(const std::string& file, bool cursor,
                               const std::string& font_path = "", int cell_width = 9);

}  // namespace mview

#endif  // MVIEW_TESTS_E2E_VIEWER_PICTURE_H_

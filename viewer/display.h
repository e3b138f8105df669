// The display of one marked-up file on the screen.
#ifndef MVIEW_VIEWER_DISPLAY_H_
#define MVIEW_VIEWER_DISPLAY_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.h"
#include "console/tall_screen.h"
#include "files/failure.h"
#include "viewer/settings.h"
#include "viewer/archive_entries.h"

namespace mview {

/// Where each input/output check of the display stands in the report.
namespace where {
inline constexpr Location kViewOpen{0x0003, 0x0001};
inline constexpr Location kViewEndTest{0x0003, 0x0002};
inline constexpr Location kViewReadLine{0x0003, 0x0003};
inline constexpr Location kViewClose{0x0003, 0x0004};
}  // namespace where

/// Clears the screen in attribute 15 and draws the marked-up file at
/// `path`, colour code i in table[i]: line n on row n, counted in 8 bits,
/// each shown character at the next column, centred lines centred.
void ViewFile(Console& console, const FileName& path, ColourTable table);
/// ViewFile() for standard input, read as it comes.
void ViewStandardInput(Console& console, ColourTable table);
/// A failure stop of either names the file it concerns (path, or
/// standard_input).

/// The display onto a tall screen (console/tall_screen.h), whose rows never
/// come round nor run out: line n on row n, each drawn as a line on a row
/// of the screen is, with screen.StartLine() before it, until screen.Full().
/// What DrawWholeFile() (whole_file.h), its plain form, leaves.
void ViewWholeFile(TallScreen& screen, const FileName& path, ColourTable table);
/// Line `row` of a file, read whole into `line`, drawn on the tall screen
/// character by character as ViewFilePlainly() draws a line: the plain
/// form that the whole file's plain drawing is made of.
void DrawLinePlainly(TallScreen& screen, std::span<const uint8_t> line, int64_t row,
                     ColourTable table);

/// ViewFile() in each form of its count of lines running on (common/cpu.h),
/// for tests: the portable one, and with popcnt and with AVX2 (and popcnt)
/// where the processor has them.
void ViewFilePortably(Console& console, const FileName& path, ColourTable table);
#if defined(__x86_64__)
void ViewFileWithPopcnt(Console& console, const FileName& path, ColourTable table);
void ViewFileWithAvx2(Console& console, const FileName& path, ColourTable table);
#endif

/// ViewFile() done character by character, exactly as the format's rules
/// read: slow, and what ViewFile() must leave on the screen.
void ViewFilePlainly(Console& console, const FileName& path, ColourTable table);

}  // namespace mview

#endif  // MVIEW_VIEWER_DISPLAY_H_

// The display of one marked-up file on the screen.
#ifndef MVIEW_VIEWER_DISPLAY_H_
#define MVIEW_VIEWER_DISPLAY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "console/console.h"
#include "console/tall_screen.h"
#include "files/byte_source.h"
#include "files/failure.h"
#include "viewer/settings.h"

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
void ViewFile(Console& console, std::string_view path, ColourTable table);
/// ViewFile() of the text up to `text_end`, where its look found its end
/// (FileLook::text_end), so that the file's SAUCE record is not read again;
/// none: as ViewFile().
void ViewFileTo(Console& console, std::string_view path, ColourTable table,
                std::optional<uint64_t> text_end);
/// ViewFile() for standard input, read as it comes.
void ViewStandardInput(Console& console, ColourTable table);
/// ViewFile() for the bytes of `source` (an entry of an archive); a failure
/// stop names no file: the caller adds what it concerns. `text_end` as for
/// ViewFileTo().
void ViewSource(Console& console, std::unique_ptr<ByteSource> source, ColourTable table,
                std::optional<uint64_t> text_end = std::nullopt);
/// A failure stop of either names the file it concerns (path, or
/// standard_input).

/// The display onto a tall screen (console/tall_screen.h), whose rows never
/// come round nor run out: line n on row n, each drawn as a line on a row
/// of the screen is, with screen.StartLine() before it, until screen.Full().
/// What DrawWholeFile() (whole_file.h), its plain form, leaves; `text_end`
/// as for ViewFileTo().
void ViewWholeFile(TallScreen& screen, std::string_view path, ColourTable table);
void ViewWholeFileTo(TallScreen& screen, std::string_view path, ColourTable table,
                     std::optional<uint64_t> text_end);
/// ViewWholeFile() for standard input, and for a source, as above.
void ViewWholeStandardInput(TallScreen& screen, ColourTable table);
void ViewWholeSource(TallScreen& screen, std::unique_ptr<ByteSource> source, ColourTable table,
                     std::optional<uint64_t> text_end = std::nullopt);
/// ViewFile() in each form of its count of lines running on (common/cpu.h),
/// for tests: the portable one, and with popcnt and with AVX2 (and popcnt)
/// where the processor has them.
void ViewFilePortably(Console& console, std::string_view path, ColourTable table);
#if defined(__x86_64__)
void ViewFileWithPopcnt(Console& console, std::string_view path, ColourTable table);
void ViewFileWithAvx2(Console& console, std::string_view path, ColourTable table);
#endif

/// ViewFile() done character by character, exactly as the format's rules
/// read: slow, and what ViewFile() must leave on the screen.
void ViewFilePlainly(Console& console, std::string_view path, ColourTable table);

}  // namespace mview

#endif  // MVIEW_VIEWER_DISPLAY_H_

// A file in the plain or ANSI format (viewer/stream_walk.h) read and drawn:
// on the 80 x 25 screen of the console, or whole as rows for a pipe, a
// text or ANSI render, or a picture. A file with a SAUCE record is drawn
// up to its text's end: the record, its comments and the byte 26 before
// them are never drawn, where the bytes can be read from their end (a
// named file, a stored entry): the record is the one the file's look holds
// (ChooseLook(), ChooseLookNamed()), read once a file.
#ifndef MVIEW_VIEWER_STREAM_FILE_H_
#define MVIEW_VIEWER_STREAM_FILE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/tall_screen.h"
#include "viewer/archive_entries.h"
#include "viewer/file_format.h"
#include "viewer/settings.h"

namespace mview {

/// Draws the file at `path` ("" for standard input, read as it comes) in
/// look.format, plain or ansi, on the console's screen, cleared before:
/// plain in colour index 0's attribute of `table`, ansi from attribute 7.
/// Gives whether the blink bit ends as a bright background (iCE colours).
/// A failure stop names the file, with the display's locations; what was
/// drawn stays.
bool ViewStreamFile(Console& console, const FileLook& look, const std::string& path,
                    ColourTable table);
/// The same for a file or an archive's entry (viewer/archive_entries.h).
bool ViewStreamNamed(Console& console, const FileLook& look, const FileName& file,
                     ColourTable table);

/// The same drawn whole, its rows into `sink` as they are final: ansi as
/// its picture's rows (at most kMostArtRows), plain as its stream's; only
/// the first `row_limit`. Every row drawn goes to the sink, after a failure
/// stop too, before it is thrown on. `ice_changed`, when given, hears the
/// iCE state before the rows of ANSI art go out when ?33h or ?33l changed
/// it from look.ice. Plain UTF-8 text whose page is freed by its reader
/// (CodePage::freed_by_reader(): the sink writes each row as text as it
/// takes it) has the page's bytes freed before each read but for those of
/// the rows still open.
void DrawStreamWhole(RowSink& sink, const FileLook& look, const FileName& file,
                     ColourTable table, int64_t row_limit = TallScreen::kNoLimit,
                     const std::function<void(bool ice)>& ice_changed = {});

}  // namespace mview

#endif  // MVIEW_VIEWER_STREAM_FILE_H_

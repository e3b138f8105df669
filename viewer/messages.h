// Messages for a person: file names quoted (files/quoted_name.h), and a
// failure stop said in words.
#ifndef MVIEW_VIEWER_MESSAGES_H_
#define MVIEW_VIEWER_MESSAGES_H_

#include <string>
#include <string_view>

#include "files/failure.h"
#include "console/code_page.h"
#include "files/quoted_name.h"  // Escaped, Quoted, ShellQuoted

namespace mview {

/// A name as the screen shows it, one cell a character in a UTF-8 locale
/// (see NameCells), in the code page of names (437 until set).
std::string ScreenName(std::string_view name);
/// The code page names are shown in from now on: the run's.
void SetNamesCodePage(const CodePage& page);

/// How messages call standard input.
inline constexpr char kStandardInputName[] = "standard input";

/// One line, without its end, that says why a file name or mask that the
/// viewer, the renderer or a pipe showed nothing of named nothing that can
/// be shown, from what the file system holds now: "'sub' is a directory",
/// "nothing matches 'x*.txt'", "'notes.txt' does not exist", and the like
/// for a FIFO, a device, a socket, a dangling link, a missing or
/// unreadable directory part.
std::string WhyNothingShows(std::string_view file_spec);

/// One line, without its end, that says what failed on which file and how
/// to mend it where that is plain: "cannot open 'notes.txt': Permission
/// denied".
std::string FailureInWords(const FailureStop& stop);

}  // namespace mview

#endif  // MVIEW_VIEWER_MESSAGES_H_

// Messages for a person: file names quoted with their control bytes shown
// escaped, and a failure stop said in words.
#ifndef MVIEW_VIEWER_MESSAGES_H_
#define MVIEW_VIEWER_MESSAGES_H_

#include <string>
#include <string_view>

#include "files/failure.h"

namespace mview {

/// `name` with every control byte (C0, DEL, and C1 whether as bytes
/// 0x80-0x9F or as the characters U+0080-U+009F) written as \xHH, and
/// backslashes and quotes escaped: safe to write to any terminal. `utf8`
/// says whether the terminal reads UTF-8, where a byte 0x80-0x9F inside a
/// valid character is part of it.
std::string Escaped(std::string_view name, bool utf8);
/// Whether the locale in force reads UTF-8.
bool LocaleIsUtf8();

/// A name as the screen shows it, one cell a character in a UTF-8 locale
/// (see NameCells).
std::string ScreenName(std::string_view name);

/// Escaped() for the locale in force.
std::string Escaped(std::string_view name);
/// Escaped() between single quotes.
std::string Quoted(std::string_view name);
/// `name` as one shell word that stands for it, between single quotes (a
/// quote in it as '\''), with each control byte as $'\xHH' outside them:
/// for a command a message offers to be pasted, the message kept clean.
std::string ShellQuoted(std::string_view name);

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

// Names in messages: the one way both programs quote a file name, an
// argument or any other text from outside before a message shows it, so
// that nothing in it reaches a terminal as a control or turns the text
// around it.
//
// In a UTF-8 locale a name is read as UTF-8: each valid character stands as
// it is but for C0 controls and DEL (\xHH), C1 controls U+0080-U+009F and
// the format controls that reorder text (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), written \u{HHHH}; a byte that is not part
// of a valid character is \xHH. In any other locale every byte outside
// printable ASCII is \xHH: the name's bytes are not that locale's
// characters, and a byte 0x80-0x9F would be a C1 control to a terminal of
// bytes. Backslashes and single quotes are escaped in both.
#ifndef MVIEW_FILES_QUOTED_NAME_H_
#define MVIEW_FILES_QUOTED_NAME_H_

#include <string>
#include <string_view>

namespace mview {

/// `name` escaped as the rules above say; `utf8` says whether the terminal
/// reads UTF-8.
std::string Escaped(std::string_view name, bool utf8);
/// Whether the locale in force reads UTF-8.
bool LocaleIsUtf8();
/// Escaped() for the locale in force.
std::string Escaped(std::string_view name);
/// Escaped() between single quotes.
std::string Quoted(std::string_view name);
/// `name` as one shell word that stands for it, between single quotes (a
/// quote in it as '\''), with each byte that Escaped() would escape as
/// $'\xHH' outside them: for a command a message offers to be pasted, the
/// message kept clean.
std::string ShellQuoted(std::string_view name);

}  // namespace mview

#endif  // MVIEW_FILES_QUOTED_NAME_H_

// How a file is drawn: its format (marked, ansi or plain) and its code
// page, chosen once a file, before its first byte is drawn, from the
// options, the environment, the file's SAUCE record and its name.
#ifndef MVIEW_VIEWER_FILE_FORMAT_H_
#define MVIEW_VIEWER_FILE_FORMAT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "files/sauce.h"

namespace mview {

enum class Format { kMarked, kAnsi, kPlain };

/// What the run asks for: a format (none: auto) and a code page (none: by
/// the record, else 437).
struct FormatOptions {
  std::optional<Format> format;
  const CodePage* code_page = nullptr;
  /// --codepage utf-8: each file is UTF-8 text, with a page of its own.
  bool utf8 = false;
};

/// "marked", "ansi" or "plain" (set), "auto" (unset); false for any other.
bool ParseFormat(std::string_view text, std::optional<Format>* format);
/// A code page's number as FindCodePage() takes it, or "utf-8" (also
/// "UTF-8", "utf8"; `utf8` set, `page` null); false for any other.
bool ParseCodePage(std::string_view text, const CodePage** page, bool* utf8);

/// The run's options: each of --format and --codepage when given (null when
/// not), else its variable (MVIEW_FORMAT, MVIEW_CODEPAGE; null or empty when
/// unset). False, with `error` the line to say, for a value neither takes.
bool ChooseFormatOptions(const char* format_option, const char* format_variable,
                         const char* codepage_option, const char* codepage_variable,
                         FormatOptions* options, std::string* error);

/// How one file is drawn.
struct FileLook {
  Format format = Format::kMarked;
  const CodePage* code_page = &Cp437();
  /// The blink bit is a bright background (the record's flag asks for it).
  bool ice = false;
  /// The file's record, read from its end (named regular files only).
  std::optional<Sauce> sauce;
  /// Where the file's text ends, when its record was looked for (a named
  /// file): the record's text_size, or UINT64_MAX without one; drawing
  /// passes it on (TextFile::Open()), so that the record is read once.
  std::optional<uint64_t> text_end;
  /// For UTF-8 text, the file's own page (code_page), which a Utf8Source
  /// (viewer/utf8_source.h) fills as it reads; else null.
  std::shared_ptr<CodePage> utf8_page;
};

/// Keeps the page of `look` alive until the next call: the terminal paints
/// with the page of the file shown last (Console::SetLook()) after the
/// file is drawn, and a UTF-8 file's page is the look's own. Call it just
/// after the console takes the look.
void KeepShownLook(const FileLook& look);

/// The file's bytes as its look reads them: through a Utf8Source on the
/// look's page for UTF-8 text (cut before the record), else as they are.
std::unique_ptr<ByteSource> LookedSource(std::unique_ptr<ByteSource> source, const FileLook& look);

/// The look of the file at `path` ("" for standard input, whose record is
/// never seen): the format asked for, else ansi for a record of ANSi or
/// ANSiMation data or a name ending ".ans" in any case, else marked; the
/// code page asked for, else the record's font's, else 437. `name`, when
/// given, is the name to go by instead of `path` (an archive's entry, whose
/// record is not read here: `path` is then "").
FileLook ChooseLook(const FormatOptions& options, const std::string& path,
                    std::string_view name = {});
/// The same with the record already read (`sauce`, none when there is
/// none or it cannot be seen) for the file called `name`.
FileLook LookOf(const FormatOptions& options, std::optional<Sauce> sauce, std::string_view name);

/// "Title: value" lines of the record for --info, each indented by two
/// spaces and ended by a line feed, its text in `page` as UTF-8.
std::string InfoLines(const Sauce& sauce, const CodePage& page);

}  // namespace mview

#endif  // MVIEW_VIEWER_FILE_FORMAT_H_

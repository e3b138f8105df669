// The command line: options as Linux programs take them, and the files.
#ifndef MVIEW_VIEWER_COMMAND_LINE_H_
#define MVIEW_VIEWER_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/graphics_probe.h"
#include "console/painter.h"
#include "viewer/file_format.h"

namespace mview {

/// Exit status of a command line that cannot be used (sysexits' EX_USAGE;
/// 2 is "file not found" here).
inline constexpr int kUsageExitStatus = 64;

/// The most workers -j takes: files/replace_file keeps track of a few dozen
/// temporary files being written at once, to remove them on a signal.
inline constexpr int kMaxRenderJobs = 32;

/// The argument that stands for standard input.
inline constexpr char kStandardInput[] = "-";

struct CommandLine {
  enum class Action {
    kView,     // view `files` (none: the listing and the name prompt)
    kHelp,     // print the usage on standard output
    kVersion,  // print "mview X.Y.Z"
    kRender,   // draw `files` without a terminal and write the screens
    kInfo,     // print the SAUCE record of each of `files`
    kUsageError,
  };
  Action action = Action::kView;
  /// The file names and masks in order, "-" for standard input.
  std::vector<std::string> files;
  /// For kUsageError: the one line that says what is wrong.
  std::string error;

  /// For kRender: "png", "html", "ansi" or "text", and its options.
  std::string render_format;
  std::string output;          // -o: a file, or a directory for several
  std::string font;            // --font: a PSF font for png
  int cell_width = 9;          // --cell-width: 9 (720 x 400) or 8 (640 x 400)
  std::string palette = "16";  // --palette (or --colours): 8, 16 or direct
  bool palette_given = false;

  /// --whole: the whole file on a screen of as many rows as it reaches,
  /// for --render, and what output into a pipe or a file always is.
  bool whole = false;
  /// --rows N: only the first N rows of the whole file (1-4095); 0 for all.
  int rows = 0;
  /// --color WHEN (or --colour): "auto", "always" or "never", for output
  /// into a pipe or a file.
  std::string color = "auto";
  int jobs = 0;            // -j: workers for a batch; 0: one a CPU this process may use

  /// --format and --codepage, when given: checked with the variables
  /// (ChooseFormatOptions(), viewer/file_format.h).
  std::optional<std::string> format, codepage;
  /// --info: the action kInfo.
  bool info = false;

  /// For kView: --graphics, when given.
  bool graphics_given = false;
  GraphicsMode graphics = GraphicsMode::kAuto;
};

/// Reads the arguments after the program's name. "-h"/"--help" and
/// "-V"/"--version" act at once; "--" ends the options; "-" is a file;
/// "--render FORMAT" and its options "-o OUT", "--font FILE",
/// "--cell-width N", "-j N" (also "-jN", "--jobs N"), and "--palette MODE",
/// "--rows N", "--color WHEN", "--graphics MODE" take a value (also as
/// --name=value); "--whole" takes none; --graphics goes without --render; any other argument starting with '-' is an unknown
/// option. Whether --whole and --rows may stand without --render depends on
/// where the output goes, which the caller checks (WholeNeedsRender()).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

/// For a command line that views files at a terminal: the error when it
/// asks for --rows, which only goes with --render there; else "". (--whole
/// there is the whole view.)
std::string WholeNeedsRender(const CommandLine& line);

/// The ANSI colours --palette asks for.
ColourMode PaletteColours(const CommandLine& line);

/// "auto", "kitty", "sixel" or "off"; false for anything else.
bool ParseGraphicsMode(std::string_view text, GraphicsMode* mode);

/// The picture mode of a run: --graphics when given, else the environment
/// variable MVIEW_GRAPHICS (`variable`, null when unset) when set and not
/// empty, else auto. False, with `error` set, for a bad value there.
bool ChooseGraphicsMode(const CommandLine& line, const char* variable, GraphicsMode* mode,
                        std::string* error);

/// The formats and code page of a run: --format and --codepage when given,
/// else the variables MVIEW_FORMAT and MVIEW_CODEPAGE (`format_variable`,
/// `codepage_variable`, null when unset). False, with `error` set, for a
/// value neither takes.
bool ChooseFormats(const CommandLine& line, const char* format_variable,
                   const char* codepage_variable, FormatOptions* formats, std::string* error);

/// The text --help prints.
std::string UsageText();

}  // namespace mview

#endif  // MVIEW_VIEWER_COMMAND_LINE_H_

#include "viewer/command_line.h"

#include <initializer_list>
#include <string>

#include "viewer/messages.h"

namespace mview {

namespace {

CommandLine Refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(why);
  return line;
}

// What an option does with what follows it. `name` is the spelling given,
// `value` its value (empty for an option that takes none). Returns "" when
// taken, else the one line that says what is wrong.
using ApplyOption = std::string (*)(std::string_view name, const std::string& value,
                                    CommandLine* line);

struct Option {
  std::string_view names[3];  // its spellings, the unused ones empty
  enum Kind {
    kFlag,   // no value: "--whole"
    kValue,  // "--name value" or "--name=value"
    kGlued,  // a value also glued to its short name: "-j4"
  } kind;
  bool render_only;  // goes with --render only
  ApplyOption apply;
};

// `value` when it is one of `words`, else "".
std::string OneOf(std::string_view value, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (value == word) return std::string(word);
  }
  return {};
}

// `value` as a number from 1 to `most` (decimal digits only); 0 when it is
// not one.
int Count(std::string_view value, int most) {
  int count = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + (c - '0');
    if (count > most) return 0;
  }
  return count;
}

std::string Not(std::string_view name, std::string_view takes, const std::string& value) {
  return std::string(name) + " takes " + std::string(takes) + ", not '" + Escaped(value) + "'";
}

// What each option does with its value. The value is checked here; what it
// means beside the other options is checked once they are all read
// (CheckTogether).
std::string AskHelp(std::string_view, const std::string&, CommandLine* line) {
  line->action = CommandLine::Action::kHelp;
  return {};
}

std::string AskVersion(std::string_view, const std::string&, CommandLine* line) {
  line->action = CommandLine::Action::kVersion;
  return {};
}

std::string SetGraphics(std::string_view name, const std::string& value, CommandLine* line) {
  if (!ParseGraphicsMode(value, &line->graphics)) {
    return Not(name, "auto, kitty, sixel or off", value);
  }
  line->graphics_given = true;
  return {};
}

std::string SetRender(std::string_view name, const std::string& value, CommandLine* line) {
  line->render_format = OneOf(value, {"png", "html", "ansi", "text"});
  return line->render_format.empty() ? Not(name, "png, html, ansi or text", value) : "";
}

std::string SetOutput(std::string_view, const std::string& value, CommandLine* line) {
  line->output = value;
  return {};
}

std::string SetFont(std::string_view, const std::string& value, CommandLine* line) {
  line->font = value;
  return {};
}

std::string SetCellWidth(std::string_view name, const std::string& value, CommandLine* line) {
  if (OneOf(value, {"8", "9"}).empty()) return Not(name, "8 or 9", value);
  line->cell_width = value[0] - '0';
  return {};
}

std::string SetJobs(std::string_view name, const std::string& value, CommandLine* line) {
  line->jobs = Count(value, kMaxRenderJobs);
  if (line->jobs != 0) return {};
  return Not(name, "a number of workers from 1 to " + std::to_string(kMaxRenderJobs), value);
}

std::string SetPalette(std::string_view name, const std::string& value, CommandLine* line) {
  line->palette = OneOf(value, {"8", "16", "direct"});
  line->palette_given = true;
  return line->palette.empty() ? Not(name, "16, 8 or direct", value) : "";
}

std::string SetWhole(std::string_view, const std::string&, CommandLine* line) {
  line->whole = true;
  return {};
}

std::string SetRows(std::string_view name, const std::string& value, CommandLine* line) {
  line->rows = Count(value, 4095);
  return line->rows != 0 ? "" : Not(name, "a number from 1 to 4095", value);
}

std::string SetColor(std::string_view name, const std::string& value, CommandLine* line) {
  line->color = OneOf(value, {"auto", "always", "never"});
  return line->color.empty() ? Not(name, "auto, always or never", value) : "";
}

// The values are checked with the variables' (ChooseFormats()).
std::string SetFormat(std::string_view, const std::string& value, CommandLine* line) {
  line->format = value;
  return {};
}

std::string SetCodePage(std::string_view, const std::string& value, CommandLine* line) {
  line->codepage = value;
  return {};
}

std::string SetInfo(std::string_view, const std::string&, CommandLine* line) {
  line->info = true;
  return {};
}

// The options, one row each: a new option is a row here, a field of
// CommandLine, and a line of UsageText().
constexpr Option kOptions[] = {
    {{"-h", "--help"}, Option::kFlag, false, AskHelp},
    {{"-V", "--version"}, Option::kFlag, false, AskVersion},
    {{"--graphics"}, Option::kValue, false, SetGraphics},
    {{"--render"}, Option::kValue, false, SetRender},
    {{"-o"}, Option::kValue, true, SetOutput},
    {{"--font"}, Option::kValue, false, SetFont},
    {{"--cell-width"}, Option::kValue, false, SetCellWidth},
    {{"-j", "--jobs"}, Option::kGlued, true, SetJobs},
    {{"--palette", "--colours", "--colors"}, Option::kValue, false, SetPalette},
    {{"--whole"}, Option::kFlag, false, SetWhole},
    {{"--rows"}, Option::kValue, false, SetRows},
    {{"--color", "--colour"}, Option::kValue, false, SetColor},
    {{"--format"}, Option::kValue, false, SetFormat},
    {{"--codepage"}, Option::kValue, false, SetCodePage},
    {{"--info"}, Option::kFlag, false, SetInfo},
};

// The row spelt `name`, or null.
const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    for (std::string_view spelling : option.names) {
      if (!spelling.empty() && spelling == name) return &option;
    }
  }
  return nullptr;
}

// A value glued to a short name ("-j4"): the row, with `name` and `value`
// split; else null.
const Option* FindGlued(const std::string& arg, std::string* name, std::string* value) {
  for (const Option& option : kOptions) {
    std::string_view short_name = option.names[0];
    if (option.kind == Option::kGlued && arg.size() > short_name.size() &&
        arg.compare(0, short_name.size(), short_name) == 0) {
      *name = short_name;
      *value = arg.substr(short_name.size());
      return &option;
    }
  }
  return nullptr;
}

// What the options mean together, once all are read: "" or what is wrong.
std::string CheckTogether(const CommandLine& line, const std::string& first_render_only) {
  const bool render = !line.render_format.empty();
  if (!render && !first_render_only.empty()) {
    return first_render_only + " goes with --render (see 'mview --help')";
  }
  if (render && line.graphics_given) {
    return "--graphics is for viewing in a terminal, not with --render";
  }
  if (render && line.rows != 0 && !line.whole) {
    return "--rows goes with --whole (see 'mview --help')";
  }
  if (render && line.info) return "--info goes without --render";
  return {};
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  std::string first_render_only;  // the first option given that needs --render
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!options || arg.size() < 2 || arg[0] != '-') {
      line.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const Option* option = FindOption(name);
    if (option == nullptr && !has_value) {
      option = FindGlued(arg, &name, &value);
      has_value = option != nullptr;
    }
    if (option == nullptr || (option->kind == Option::kFlag && has_value)) {
      return Refused("unknown option '" + Escaped(arg) + "' (see 'mview --help'; 'mview -- " +
                     Escaped(arg) + "' views a file of that name)");
    }
    if (option->kind != Option::kFlag && !has_value) {
      if (k + 1 == args.size()) return Refused(name + " needs a value (see 'mview --help')");
      value = args[++k];
    }
    if (std::string why = option->apply(name, value, &line); !why.empty()) {
      return Refused(std::move(why));
    }
    if (line.action != CommandLine::Action::kView) return line;  // --help, --version
    if (option->render_only && first_render_only.empty()) first_render_only = name;
  }
  if (std::string why = CheckTogether(line, first_render_only); !why.empty()) {
    return Refused(std::move(why));
  }
  if (!line.render_format.empty()) line.action = CommandLine::Action::kRender;
  if (line.info) line.action = CommandLine::Action::kInfo;
  return line;
}

bool ParseGraphicsMode(std::string_view text, GraphicsMode* mode) {
  static constexpr std::pair<std::string_view, GraphicsMode> kNames[] = {
      {"auto", GraphicsMode::kAuto},
      {"kitty", GraphicsMode::kKitty},
      {"sixel", GraphicsMode::kSixel},
      {"off", GraphicsMode::kOff}};
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      *mode = value;
      return true;
    }
  }
  return false;
}

bool ChooseGraphicsMode(const CommandLine& line, const char* variable, GraphicsMode* mode,
                        std::string* error) {
  *mode = line.graphics;
  if (line.graphics_given || variable == nullptr || variable[0] == '\0') return true;
  if (ParseGraphicsMode(variable, mode)) return true;
  *error = "MVIEW_GRAPHICS takes auto, kitty, sixel or off, not '" + Escaped(variable) + "'";
  return false;
}

bool ChooseFormats(const CommandLine& line, const char* format_variable,
                   const char* codepage_variable, FormatOptions* formats, std::string* error) {
  return ChooseFormatOptions(line.format ? line.format->c_str() : nullptr, format_variable,
                             line.codepage ? line.codepage->c_str() : nullptr, codepage_variable,
                             formats, error);
}

ColourMode PaletteColours(const CommandLine& line) {
  return line.palette == "8"        ? ColourMode::kEight
         : line.palette == "direct" ? ColourMode::kDirect
                                    : ColourMode::kSixteen;
}

std::string WholeNeedsRender(const CommandLine& line) {
  if (line.rows != 0) {
    return "--rows goes with --render --whole, or with output into a pipe or a file (see 'mview "
           "--help')";
  }
  return {};
}

std::string UsageText() {
  return "Usage: mview [FILE-OR-MASK]...\n"
         "       mview -           (standard input)\n"
         "       ... | mview\n"
         "       mview [--color WHEN] FILE-OR-MASK... | less   (the whole files as text)\n"
         "       mview --render png|html|ansi|text [--whole] [-o OUT] FILE-OR-MASK...\n"
         "       mview --info FILE...   (each file's SAUCE record)\n"
         "Shows marked-up PC text files on an emulated 80 x 25 PC text screen, one\n"
         "screen per file. A line starting with byte 2 is centred; byte 3 and a digit\n"
         "picks one of ten colours. A mask may hold * and ? (quote it for the shell).\n"
         "With no file, lists the current directory and asks for a name or mask.\n"
         "When standard output is not a terminal (a pipe or a file), takes no terminal\n"
         "and writes each line of each file whole as one line of text, no wrap at\n"
         "column 80 (with --color always, in SGR colours).\n"
         "\n"
         "Keys: any key shows the next file, ESC quits, Ctrl-C breaks off.\n"
         "Colours come from defaults.qvk in the current directory (see mview-settings),\n"
         "else from the built-in tables.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of options: mview -- -file.txt\n"
         "  --graphics MODE  auto (the default): the screen as the VGA picture in a\n"
         "                 terminal that shows images, else cells; kitty or sixel:\n"
         "                 that protocol over the cells, and a line on standard error\n"
         "                 at the end when no picture was shown; off: cells (also\n"
         "                 from MVIEW_GRAPHICS when the option is not given, except\n"
         "                 inside tmux or screen)\n"
         "  --render FORMAT  draw without a terminal and write the screen as png, html,\n"
         "                 ansi or text: to standard output, to -o FILE, or with\n"
         "                 several files into the directory -o DIR\n"
         "  -o OUT         where --render writes (OUT/: a directory, made when missing)\n"
         "  --font FILE    the 8 x 16 PSF font for png, html and the picture at a\n"
         "                 terminal (default: the console font)\n"
         "  --cell-width N 9 (720 x 400, as the VGA drew) or 8 (640 x 400) for png,\n"
         "                 html and the picture at a terminal\n"
         "  --palette MODE 16, 8 or direct colours, at a terminal, for ansi and into a\n"
         "                 pipe or a file with --color always (also --colours, --colors)\n"
         "  -j N, --jobs N render a batch with N workers (default: one a CPU)\n"
         "  --whole        at a terminal, the whole view: every line whole, paged in\n"
         "                 the window; with --render, the screen extended downward:\n"
         "                 80 columns and as many rows as its lines reach, nothing\n"
         "                 scrolled away (png: at most 4095 rows)\n"
         "  --rows N       only the first N rows of the whole file (1-4095): with\n"
         "                 --render --whole, or into a pipe or a file\n"
         "  --color WHEN   auto (the default: colours at a terminal, none into a pipe\n"
         "                 or a file), always (also over NO_COLOR) or never (as\n"
         "                 NO_COLOR asks); also --colour\n"
         "  --format F     marked, ansi (ANSI art), plain (text as the PC's TYPE wrote\n"
         "                 it: tabs, no colour codes) or auto (the default: ansi for a\n"
         "                 SAUCE record of ANSi data or a name ending .ans, else\n"
         "                 marked); also from MVIEW_FORMAT\n"
         "  --codepage N   the files' code page: 437 (the default), 737, 775, 850, 852,\n"
         "                 855, 857, 858, 860, 861, 862, 863, 865, 866, 869, 1252,\n"
         "                 8859-1 (latin1) or utf-8 (UTF-8 text in CP437's glyphs);\n"
         "                 also from MVIEW_CODEPAGE, else a SAUCE record's font\n"
         "                 (\"IBM VGA 850\")\n"
         "  --info         print each file's SAUCE record, a field a line\n"
         "\n"
         "Exit status: 0 when something was shown, 1 when nothing was (each name that\n"
         "showed nothing gets a line on standard error), 64 for a wrong command line,\n"
         "255 after Ctrl-C, and the error number (2, 3, 5, 100, ...) after a failed\n"
         "file operation, whose report goes to standard output (to standard error\n"
         "when that is a pipe or a file).\n"
         "\n"
         "See man mview.\n";
}

}  // namespace mview

#include "viewer/command_line.h"

#include "viewer/messages.h"

namespace mview {

namespace {

CommandLine Refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(why);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  bool render = false;
  std::vector<std::string> render_only;  // options given, for the check after
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options = false;
        continue;
      }
      // The options that take a value: "--name value" or "--name=value".
      std::string name = arg, value;
      bool has_value = false;
      if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
      if (arg == "--whole") {
        line.whole = true;
        continue;
      }
      if (arg == "--info") {
        line.action = CommandLine::Action::kInfo;
        continue;
      }
      if (name == "--format" || name == "--codepage") {
        if (!has_value) {
          if (k + 1 == args.size()) return Refused(name + " needs a value (see 'mview --help')");
          value = args[++k];
        }
        (name == "--format" ? line.format : line.codepage) = value;
        continue;
      }
      if (name.size() > 2 && name.rfind("-j", 0) == 0) {  // -jN
        value = name.substr(2);
        name = "-j";
        has_value = true;
      }
      if (name == "--jobs") name = "-j";
      if (name == "--graphics") {
        if (!has_value) {
          if (k + 1 == args.size()) return Refused(name + " needs a value (see 'mview --help')");
          value = args[++k];
        }
        if (!ParseGraphicsMode(value, &line.graphics)) {
          return Refused("--graphics takes auto, kitty, sixel or off, not '" + Escaped(value) + "'");
        }
        line.graphics_given = true;
        continue;
      }
      if (name == "--render" || name == "-o" || name == "--font" || name == "--cell-width" ||
          name == "--palette" || name == "--colours" || name == "--colors" || name == "--rows" ||
          name == "--color" || name == "--colour" || name == "-j") {
        if (!has_value) {
          if (k + 1 == args.size()) return Refused(name + " needs a value (see 'mview --help')");
          value = args[++k];
        }
        if (name == "--render") {
          if (value != "png" && value != "html" && value != "ansi" && value != "text") {
            return Refused("--render takes png, html, ansi or text, not '" + Escaped(value) + "'");
          }
          render = true;
          line.render_format = value;
        } else if (name == "-o") {
          line.output = value;
          render_only.push_back(name);
        } else if (name == "--font") {
          line.font = value;
          render_only.push_back(name);
        } else if (name == "-j") {
          int jobs = value.empty() || value.size() > 4 ? -1 : 0;
          for (char c : value) {
            if (c < '0' || c > '9') jobs = -1;
            if (jobs >= 0) jobs = jobs * 10 + (c - '0');
          }
          if (jobs < 1 || jobs > kMaxRenderJobs) {
            return Refused("-j takes a number of workers from 1 to " +
                           std::to_string(kMaxRenderJobs) + ", not '" + Escaped(value) + "'");
          }
          line.jobs = jobs;
          render_only.push_back(name);
        } else if (name == "--cell-width") {
          if (value != "8" && value != "9") {
            return Refused("--cell-width takes 8 or 9, not '" + Escaped(value) + "'");
          }
          line.cell_width = value[0] - '0';
          render_only.push_back(name);
        } else if (name == "--rows") {
          int rows = 0;
          for (char c : value) {
            if (c < '0' || c > '9' || rows > 4095) {
              rows = -1;
              break;
            }
            rows = rows * 10 + (c - '0');
          }
          if (value.empty() || rows < 1 || rows > 4095) {
            return Refused("--rows takes a number from 1 to 4095, not '" + Escaped(value) + "'");
          }
          line.rows = rows;
        } else if (name == "--color" || name == "--colour") {
          if (value != "auto" && value != "always" && value != "never") {
            return Refused(name + " takes auto, always or never, not '" + Escaped(value) + "'");
          }
          line.color = value;
        } else {
          if (value != "8" && value != "16" && value != "direct") {
            return Refused(name + " takes 16, 8 or direct, not '" + Escaped(value) + "'");
          }
          line.palette = value;
        }
        continue;
      }
      if (arg == "-h" || arg == "--help") {
        line.action = CommandLine::Action::kHelp;
        return line;
      }
      if (arg == "-V" || arg == "--version") {
        line.action = CommandLine::Action::kVersion;
        return line;
      }
      line.action = CommandLine::Action::kUsageError;
      line.error = "unknown option '" + Escaped(arg) + "' (see 'mview --help'; 'mview -- " +
                   Escaped(arg) + "' views a file of that name)";
      return line;
    }
    line.files.push_back(arg);
  }
  if (!render && !render_only.empty()) {
    return Refused(render_only.front() + " goes with --render (see 'mview --help')");
  }
  if (render && line.graphics_given) {
    return Refused("--graphics is for viewing in a terminal, not with --render");
  }
  if (render && line.rows != 0 && !line.whole) {
    return Refused("--rows goes with --whole (see 'mview --help')");
  }
  if (render && line.action == CommandLine::Action::kInfo) {
    return Refused("--info goes without --render");
  }
  if (render) line.action = CommandLine::Action::kRender;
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
  if (line.whole) {
    return "--whole goes with --render, or with output into a pipe or a file (see 'mview --help')";
  }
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
         "Shows marked-up PC text files on an emulated 80 x 25 PC text screen, one\n"
         "screen per file. A line starting with byte 2 is centred; byte 3 and a digit\n"
         "picks one of ten colours. A mask may hold * and ? (quote it for the shell).\n"
         "With no file, lists the current directory and asks for a name or mask.\n"
         "When standard output is not a terminal (a pipe or a file), takes no terminal\n"
         "and writes each file whole, one after another, as --render text --whole does\n"
         "(with --color always, as --render ansi --whole).\n"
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
         "                 that protocol without asking; off: cells (also from\n"
         "                 MVIEW_GRAPHICS when the option is not given)\n"
         "  --render FORMAT  draw without a terminal and write the screen as png, html,\n"
         "                 ansi or text: to standard output, to -o FILE, or with\n"
         "                 several files into the directory -o DIR\n"
         "  -o OUT         where --render writes\n"
         "  --font FILE    the 8 x 16 PSF font for png and html (default: the console\n"
         "                 font)\n"
         "  --cell-width N 9 (720 x 400, as the VGA drew) or 8 (640 x 400) for png and\n"
         "                 html\n"
         "  --palette MODE 16, 8 or direct colours for ansi (also --colours, --colors)\n"
         "  -j N, --jobs N render a batch with N workers (default: one a CPU)\n"
         "  --whole        the whole file: 80 columns and as many rows as its lines\n"
         "                 reach, nothing scrolled away (png: at most 4095 rows)\n"
         "  --rows N       with --whole, only the first N rows (1-4095)\n"
         "  --color WHEN   colours into a pipe or a file: auto (the default: none\n"
         "                 there), always or never; also --colour\n"
         "\n"
         "Exit status: 0 when something was shown, 1 when nothing was (each name that\n"
         "showed nothing gets a line on standard error), 64 for a wrong command line,\n"
         "255 after Ctrl-C, and the error number (2, 3, 5, 100, ...) after a failed\n"
         "file operation, whose report goes to standard output.\n"
         "\n"
         "See man mview.\n";
}

}  // namespace mview

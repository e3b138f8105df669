#include "viewer/command_line.h"

#include "viewer/messages.h"

namespace mview {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options = false;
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
  return line;
}

std::string UsageText() {
  return "Usage: mview [FILE-OR-MASK]...\n"
         "       mview -           (standard input)\n"
         "       ... | mview\n"
         "Shows marked-up PC text files on an emulated 80 x 25 PC text screen, one\n"
         "screen per file. A line starting with byte 2 is centred; byte 3 and a digit\n"
         "picks one of ten colours. A mask may hold * and ? (quote it for the shell).\n"
         "With no file, lists the current directory and asks for a name or mask.\n"
         "\n"
         "Keys: any key shows the next file, ESC quits, Ctrl-C breaks off.\n"
         "Colours come from defaults.qvk in the current directory (see mview-settings),\n"
         "else from the built-in tables.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of options: mview -- -file.txt\n"
         "\n"
         "See man mview.\n";
}

}  // namespace mview

// mview-render: what `mview --render` runs. Draws each file as the viewer
// does, onto the screen model with no terminal, and writes the screen as a
// PNG, an HTML page, ANSI text or plain text. Kept apart from the viewer so
// that the viewer's start-up never pays for libpng and zlib.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "files/search.h"
#include "render/formats.h"
#include "render/picture_server.h"
#include "viewer/command_line.h"
#include "viewer/display.h"
#include "viewer/driver.h"
#include "viewer/messages.h"
#include "viewer/picture_protocol.h"
#include "viewer/settings.h"

namespace mview {
namespace {

constexpr int kNothingStatus = 1;  // nothing matched, no font, an output not written

// A terminal that shows nothing and has no keys: drawing needs none.
class Offscreen : public Terminal {
 public:
  void WriteInline(const uint8_t*, size_t, uint8_t) override {}
  void TakeOver(const Screen&) override {}
  void Present(const Screen&) override {}
  std::optional<Key> ReadKey(const Screen&) override { return CharKey(kEscKey); }
  void DiscardInput() override {}
  const volatile sig_atomic_t* BreakFlag() const override { return &never_; }

 private:
  volatile sig_atomic_t never_ = 0;
};

void Say(const std::string& line) { std::fprintf(stderr, "mview: %s\n", line.c_str()); }

// One thing to render: a file's path, or standard input.
struct Source {
  std::string path;  // "" for standard input
  std::string name;  // its bare name, for the output's
};

// The files the arguments name, as the viewer would walk them; those that
// cannot be shown are passed over with a warning.
std::vector<Source> Sources(const std::vector<std::string>& args, bool* any_mask) {
  std::vector<Source> sources;
  *any_mask = false;
  for (const std::string& arg : args) {
    if (arg == kStandardInput) {
      sources.push_back({"", "stdin"});
      continue;
    }
    SearchRecord entry;
    if (FindEntry(arg, entry)) {
      if (IsListableEntry(entry.attr)) {
        sources.push_back({arg, entry.name});
      } else {
        Say("passing over " + Quoted(arg) + ": not a file that can be shown");
      }
      continue;
    }
    const bool mask = arg.find_first_of("*?") != std::string::npos;
    *any_mask = *any_mask || mask;
    const std::string directory(DirectoryPart(arg));
    SearchRecord search;
    bool found = false;
    for (FindFirst(arg, kAnyFile, search); LastSearchError() == 0; FindNext(search)) {
      found = true;
      if (IsListableEntry(search.attr)) {
        sources.push_back({directory + search.name, search.name});
      } else {
        Say("passing over " + Quoted(directory + search.name) + ": not a file that can be shown");
      }
    }
    if (!found) Say("nothing matches " + Quoted(arg));
  }
  return sources;
}

// Writes `bytes` to `path` through a temporary file renamed into place.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    Say("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      ok = false;
    }
  }
  mode_t mask = umask(0);
  umask(mask);
  ok = ok && fchmod(fd, 0666 & ~mask) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    Say("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    unlink(temporary.c_str());
  }
  return ok;
}

bool WriteStandardOutput(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      Say(std::string("cannot write standard output: ") + std::strerror(errno));
      return false;
    }
  }
  return true;
}

std::string Extension(const std::string& format) {
  if (format == "ansi") return ".ans";
  if (format == "text") return ".txt";
  return "." + format;
}

int Run(const CommandLine& line) {
  std::vector<std::string> args = line.files;
  if (args.empty()) {
    if (isatty(0)) {
      Say("--render needs a file or mask, or '-' for standard input (see 'mview --help')");
      return kUsageExitStatus;
    }
    args.emplace_back(kStandardInput);
  }
  const bool png = line.render_format == "png";
  std::optional<Font> font;
  if (png) {
    std::string error;
    font = FindFont(line.font, error);
    if (!font) {
      Say(error);
      return kNothingStatus;
    }
  }
  bool any_mask = false;
  std::vector<Source> sources = Sources(args, &any_mask);
  struct stat st;
  const bool to_directory =
      !line.output.empty() && stat(line.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if ((args.size() > 1 || any_mask) && !to_directory) {
    Say("with several files or a mask, -o must name an existing directory");
    return kUsageExitStatus;
  }
  if (sources.empty()) return kNothingStatus;
  if (line.output.empty() && png && isatty(1)) {
    Say("a PNG is not for a terminal: write it to a file with -o FILE");
    return kNothingStatus;
  }

  Offscreen offscreen;
  Screen settings_screen;
  Console settings_console(settings_screen, offscreen);
  const Settings settings = LoadSettings(settings_console);
  const ColourMode ansi_colours = line.colours == "8"        ? ColourMode::kEight
                                  : line.colours == "direct" ? ColourMode::kDirect
                                                             : ColourMode::kSixteen;
  std::set<std::string> written;  // output names used in this run
  for (const Source& source : sources) {
    Screen screen;
    Console console(screen, offscreen);
    console.SetTextAttribute(15);
    console.ClearScreen();
    if (source.path.empty()) {
      ViewStandardInput(console, ChosenTable(settings));
    } else {
      ViewFile(console, source.path, ChosenTable(settings));
    }
    std::string bytes;
    const std::string& format = line.render_format;
    if (format == "png") {
      bytes = EncodePng(DrawPicture(screen, *font, line.cell_width));
    } else if (format == "html") {
      bytes = RenderHtml(screen, source.path.empty() ? kStandardInputName : source.name);
    } else if (format == "ansi") {
      bytes = RenderAnsi(screen, ansi_colours);
    } else {
      bytes = RenderText(screen);
    }
    if (line.output.empty()) {
      if (!WriteStandardOutput(bytes)) return kNothingStatus;
      continue;
    }
    std::string target = line.output;
    if (to_directory) {
      // Nothing is overwritten within a run: a later input of a name already
      // written gets -2, -3, ... before the extension.
      const std::string ext = Extension(format);
      std::string name = source.name + ext;
      for (int n = 2; written.count(name) > 0; ++n) {
        name = source.name + "-" + std::to_string(n) + ext;
      }
      written.insert(name);
      target = line.output + "/" + name;
    }
    if (!WriteFile(target, bytes)) return kNothingStatus;
  }
  return 0;
}

}  // namespace
}  // namespace mview

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  if (argc == 2 && std::strcmp(argv[1], mview::picture_protocol::kServeArgument) == 0) {
    // The viewer's picture maker: no font, no pictures (the viewer then
    // shows cells).
    std::string error;
    std::optional<mview::Font> font = mview::FindFont("", error);
    if (!font) return 1;
    return mview::ServePictures(0, 1, *font);
  }
  mview::CommandLine line =
      mview::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.action == mview::CommandLine::Action::kUsageError) {
    std::fprintf(stderr, "mview: %s\n", line.error.c_str());
    return mview::kUsageExitStatus;
  }
  if (line.action != mview::CommandLine::Action::kRender) {
    std::fprintf(stderr, "mview-render: run as 'mview --render FORMAT ...'\n");
    return mview::kUsageExitStatus;
  }
  try {
    return mview::Run(line);
  } catch (const mview::FailureStop& stop) {
    // Only the output goes to standard output: the report goes here.
    std::fputs(mview::FailureReport(stop).c_str(), stderr);
    std::fprintf(stderr, "mview: %s\n", mview::FailureInWords(stop).c_str());
    return stop.number;
  }
}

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
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "files/search.h"
#include "render/batch.h"
#include "render/formats.h"
#include "render/web_font.h"
#include "viewer/command_line.h"
#include "viewer/display.h"
#include "viewer/driver.h"
#include "viewer/messages.h"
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

// An output written beside its place under a temporary name, its data on
// the disk, waiting to be renamed into place.
struct Written {
  std::string temporary;  // empty when nothing was written
  std::string error;      // why not
};

// Writes `bytes` to a temporary file beside `path` and syncs it.
Written WriteBeside(const std::string& path, const std::string& bytes) {
  Written w;
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    w.error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return w;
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
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    w.error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return w;
  }
  w.temporary = temporary;
  return w;
}

// Renames a written output into place; the error, if any.
std::string PutInPlace(const Written& w, const std::string& path) {
  if (rename(w.temporary.c_str(), path.c_str()) == 0) return "";
  std::string error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
  unlink(w.temporary.c_str());
  return error;
}

// The directory's entries on the disk: once, after a batch's renames.
void SyncDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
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
  const bool html = line.render_format == "html";
  std::optional<Font> font;
  std::string font_url;  // the console font for pages, made once for the batch
  if (png || html) {
    std::string error;
    font = FindFont(line.font, error);
    if (!font && (png || !line.font.empty())) {
      Say(error);
      return kNothingStatus;
    }
    if (!font) {
      Say(error + "; the pages are set in the browser's monospace");
    } else if (html) {
      font_url = WebFontUrl(*font, line.cell_width);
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
  // Each source's output, named before any work so that the names are
  // those of one worker. Nothing is overwritten within a run: a later input
  // of a name already written gets -2, -3, ... before the extension.
  const std::string& format = line.render_format;
  std::vector<std::string> targets(sources.size(), line.output);
  if (to_directory) {
    std::set<std::string> written;  // output names used in this run
    const std::string ext = Extension(format);
    for (size_t i = 0; i < sources.size(); ++i) {
      std::string name = sources[i].name + ext;
      for (int n = 2; written.count(name) > 0; ++n) {
        name = sources[i].name + "-" + std::to_string(n) + ext;
      }
      written.insert(name);
      targets[i] = line.output + "/" + name;
    }
  }

  // Each file drawn and encoded, and in a directory written beside its
  // place, by any worker; then in input order its reports said and its
  // output put in place, as one worker would.
  struct Rendered {
    std::string bytes;  // for standard output
    Written written;
    std::optional<FailureStop> stop;
  };
  const std::function<Rendered(size_t)> work = [&](size_t i) {
    const Source& source = sources[i];
    Rendered done;
    Screen screen;
    Console console(screen, offscreen);
    try {
      console.SetTextAttribute(15);
      console.ClearScreen();
      if (source.path.empty()) {
        ViewStandardInput(console, ChosenTable(settings));
      } else {
        ViewFile(console, source.path, ChosenTable(settings));
      }
    } catch (const FailureStop& stop) {
      done.stop = stop;
      return done;
    }
    std::string bytes;
    if (format == "png") {
      bytes = EncodePng(DrawPicture(screen, *font, line.cell_width));
    } else if (format == "html") {
      bytes =
          RenderHtml(screen, source.path.empty() ? kStandardInputName : source.name, font_url);
    } else if (format == "ansi") {
      bytes = RenderAnsi(screen, ansi_colours);
    } else {
      bytes = RenderText(screen);
    }
    if (line.output.empty()) {
      done.bytes = std::move(bytes);
    } else {
      done.written = WriteBeside(targets[i], bytes);
    }
    return done;
  };
  std::optional<FailureStop> stop;
  bool ok = true;
  const std::function<bool(size_t, Rendered&)> finish = [&](size_t i, Rendered& done) {
    if (done.stop) {
      stop = done.stop;
      return false;
    }
    if (line.output.empty()) {
      ok = WriteStandardOutput(done.bytes);
      return ok;
    }
    std::string error = done.written.error;
    if (error.empty()) error = PutInPlace(done.written, targets[i]);
    if (!error.empty()) Say(error);
    ok = error.empty();
    return ok;
  };
  const std::function<void(Rendered&)> discard = [](Rendered& done) {
    if (!done.written.temporary.empty()) unlink(done.written.temporary.c_str());
  };
  const int workers = line.jobs > 0 ? line.jobs : AvailableCpus();
  RunInOrder<Rendered>(sources.size(), to_directory ? workers : 1, work, finish, discard);
  if (to_directory) SyncDirectory(line.output);
  if (stop) throw *stop;
  if (!ok) return kNothingStatus;
  return 0;
}

}  // namespace
}  // namespace mview

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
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

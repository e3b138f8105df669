// mview-render: what `mview --render` runs. Draws each file as the viewer
// does, onto the screen model with no terminal, and writes the screen as a
// PNG, an HTML page, ANSI text or plain text. Kept apart from the viewer so
// that the viewer's start-up never pays for libpng and zlib.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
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
#include "viewer/command_line.h"
#include "viewer/display.h"
#include "viewer/driver.h"
#include "viewer/messages.h"
#include "viewer/line_output.h"
#include "viewer/settings.h"
#include "viewer/whole_file.h"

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
    } else if (errno == EPIPE) {
      throw OutputClosed{};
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

// Rows of a tall screen kept for a format made of them all.
struct KeptRows : RowSink {
  std::vector<RowCells> rows;
  void TakeRow(const RowCells& row) override { rows.push_back(row); }
};

// The whole file in the format asked for: text and ANSI into standard
// output are written as the rows come, and give ""; nothing when the file
// cannot be drawn so (a picture of too many rows, said here).
std::optional<std::string> DrawWhole(const CommandLine& line, const NamedFile& source,
                                     ColourTable table, const Font* font) {
  const std::string& format = line.render_format;
  const bool lines = format == "text" || format == "ansi";
  const bool streamed = lines && line.output.empty();
  const bool png = format == "png";
  // A picture keeps one row more than it may hold, to see that it is too
  // long without drawing further.
  const int64_t limit = line.rows != 0 ? line.rows : png ? kMostPictureRows + 1 : TallScreen::kNoLimit;
  LineWriter writer(1, format == "ansi", PaletteColours(line));
  KeptRows kept;
  RowSink& sink = streamed ? static_cast<RowSink&>(writer) : static_cast<RowSink&>(kept);
  TallScreen screen(sink, 15, limit);
  try {
    if (source.path.empty()) {
      DrawWholeStandardInput(screen, table);
    } else {
      DrawWholeFile(screen, source.path, table);
    }
  } catch (const FailureStop&) {
    // What was drawn goes out before the report.
    if (screen.rows_reached() > 0) screen.Finish();
    if (streamed) writer.Flush();
    throw;
  }
  screen.Finish();
  if (streamed) {
    writer.Flush();
    return std::string();
  }
  if (png && kept.rows.size() > static_cast<size_t>(kMostPictureRows)) {
    Say((source.path.empty() ? std::string(kStandardInputName) : Quoted(source.path)) +
        " is more than 4095 rows long, more than a PNG of 16 pixels a row holds: --rows N draws "
        "its first N");
    return std::nullopt;
  }
  const std::string title = source.path.empty() ? kStandardInputName : source.name;
  if (png) return EncodePng(DrawPicture(kept.rows, *font, line.cell_width));
  if (format == "html") return RenderHtml(kept.rows, title);
  RowLines text(format == "ansi", PaletteColours(line));
  for (const RowCells& row : kept.rows) text.TakeRow(row);
  return std::move(text.text());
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
  const bool any_mask = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.find_first_of("*?") != std::string::npos;
  });
  std::vector<std::string> unshown;
  std::vector<NamedFile> sources = FilesToDraw(args, unshown);
  for (const std::string& why : unshown) Say(why);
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
  const ColourMode ansi_colours = PaletteColours(line);
  std::set<std::string> written;  // output names used in this run
  int status = 0;
  for (const NamedFile& source : sources) {
    std::string bytes;
    const std::string& format = line.render_format;
    const std::string title = source.path.empty() ? kStandardInputName : source.name;
    if (line.whole) {
      std::optional<std::string> drawn =
          DrawWhole(line, source, ChosenTable(settings), font ? &*font : nullptr);
      if (!drawn) {
        status = kNothingStatus;  // only this file fails
        continue;
      }
      bytes = std::move(*drawn);
      if (bytes.empty()) continue;  // streamed to standard output already
    } else {
      Screen screen;
      Console console(screen, offscreen);
      console.SetTextAttribute(15);
      console.ClearScreen();
      if (source.path.empty()) {
        ViewStandardInput(console, ChosenTable(settings));
      } else {
        ViewFile(console, source.path, ChosenTable(settings));
      }
      if (format == "png") {
        bytes = EncodePng(DrawPicture(screen, *font, line.cell_width));
      } else if (format == "html") {
        bytes = RenderHtml(screen, title);
      } else if (format == "ansi") {
        bytes = RenderAnsi(screen, ansi_colours);
      } else {
        bytes = RenderText(screen);
      }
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
  return status;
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
  // A reader that goes away (| head) ends the run quietly, as it ends any
  // program that writes into a pipe, but with status 0.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return mview::Run(line);
  } catch (const mview::OutputClosed&) {
    return 0;
  } catch (const mview::OutputFailed& failed) {
    std::fprintf(stderr, "mview: cannot write standard output: %s\n", std::strerror(failed.error));
    return 1;
  } catch (const mview::FailureStop& stop) {
    // Only the output goes to standard output: the report goes here.
    std::fputs(mview::FailureReport(stop).c_str(), stderr);
    std::fprintf(stderr, "mview: %s\n", mview::FailureInWords(stop).c_str());
    return stop.number;
  }
}

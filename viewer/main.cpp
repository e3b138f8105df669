// mview: shows marked-up PC text files on an emulated 80 x 25 text screen.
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
#include <string>
#include <vector>

#include "console/console.h"
#include "console/tty_terminal.h"
#include "files/failure.h"
#include "files/standard_descriptors.h"
#include "viewer/command_line.h"
#include "viewer/display.h"
#include "viewer/driver.h"
#include "viewer/line_output.h"
#include "viewer/messages.h"
#include "viewer/picture_client.h"
#include "viewer/settings.h"
#include "viewer/file_format.h"
#include "viewer/stream_file.h"
#include "viewer/whole_lines.h"
#include "viewer/whole_view.h"

namespace {

int UsageError(const std::string& why) {
  std::fprintf(stderr, "mview: %s\n", why.c_str());
  return mview::kUsageExitStatus;
}

// Rendering is a program of its own, beside this one in a build, under
// libexec when installed (found from where this program is, whatever the
// prefix): the viewer never loads what rendering needs.
int RunRenderer(char** argv) {
  const std::string renderer = mview::RendererPath(MVIEW_RENDERER);
  execv(renderer.c_str(), argv);
  std::fprintf(stderr, "mview: cannot run the renderer %s: %s\n", mview::Quoted(renderer).c_str(),
               std::strerror(errno));
  return 1;
}

// A terminal that shows nothing and has no keys, for the settings' start
// when the output is no terminal.
class Offscreen : public mview::Terminal {
 public:
  void WriteInline(const uint8_t*, size_t, uint8_t) override {}
  void TakeOver(const mview::Screen&) override {}
  void Present(const mview::Screen&) override {}
  std::optional<mview::Key> ReadKey(const mview::Screen&) override {
    return mview::CharKey(mview::kEscKey);
  }
  void DiscardInput() override {}
  const volatile sig_atomic_t* BreakFlag() const override { return &never_; }

 private:
  volatile sig_atomic_t never_ = 0;
};

void SayEach(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "mview: %s\n", line.c_str());
}

// The failure stop of output into a pipe or a file: the report and its
// line in words, both on standard error, so that the output holds nothing
// but the files' text. The report's line ends as a Linux line does.
int ReportFailure(const mview::FailureStop& stop) {
  std::string report = mview::FailureReport(stop);
  if (report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0) {
    report.replace(report.size() - 2, 2, "\n");
  }
  std::fprintf(stderr, "%smview: %s\n", report.c_str(), mview::FailureInWords(stop).c_str());
  return stop.number;
}

// What standard output is, when it is a regular file that the run reads:
// one of `named` (through any name), standard input or the settings file.
// Said in the renderer's words; "" when it is none of them.
std::string OutputIsAnInput(const std::vector<mview::NamedFile>& named) {
  struct stat out, in;
  if (fstat(1, &out) != 0 || !S_ISREG(out.st_mode)) return "";
  auto same = [&out](const struct stat& st) {
    return st.st_dev == out.st_dev && st.st_ino == out.st_ino;
  };
  for (const mview::NamedFile& file : named) {
    const std::string& path = file.container.empty() ? file.path : file.container;
    if (path.empty() ? fstat(0, &in) == 0 && same(in) : stat(path.c_str(), &in) == 0 && same(in)) {
      return path.empty() ? "standard input" : "the input " + mview::Quoted(path);
    }
  }
  for (const char* name : {mview::kSettingsName, mview::kSettingsUpperName}) {
    if (stat(name, &in) == 0 && same(in)) return "the settings file " + mview::Quoted(name);
  }
  return "";
}

// --info: each file's SAUCE record, its fields one a line; a file without
// one said on standard error.
int PrintInfo(const std::vector<std::string>& files, const mview::FormatOptions& formats) {
  std::vector<std::string> unshown;
  const std::vector<mview::NamedFile> named = mview::FilesToDraw(files, unshown);
  int status = named.empty() || !unshown.empty() ? 1 : 0;
  SayEach(unshown);
  for (const mview::NamedFile& file : named) {
    // An entry's record, where it can be read from its end (stored).
    const mview::FileLook look = mview::ChooseLookNamed(formats, file.file());
    const std::string shown = file.path.empty() ? "standard input" : mview::Escaped(file.path);
    if (!look.sauce) {
      std::fflush(stdout);
      std::fprintf(stderr, "mview: %s has no SAUCE record\n", shown.c_str());
      status = 1;
      continue;
    }
    std::printf("%s:\n%s", shown.c_str(), mview::InfoLines(*look.sauce, look.utf8_page ? mview::Cp437() : *look.code_page).c_str());
  }
  std::fflush(stdout);
  return status;
}

// Output into a pipe or a file: no terminal is taken, and each file goes
// out whole, one after another, each of its lines whole as one line of text
// (with SGR colours when asked for), as soon as it is read; ANSI art as its
// picture's rows and plain text as its stream's, each row once final.
int WriteWholeFiles(const mview::CommandLine& line, const std::vector<std::string>& files,
                    const mview::FormatOptions& formats) {
  // A reader that goes away (| head) ends the run quietly; Ctrl-C ends it
  // as a break does, with nothing of the terminal's to restore.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, [](int) { _exit(mview::kBreakExitStatus); });
  std::vector<std::string> unshown;
  try {
    Offscreen offscreen;
    mview::Screen settings_screen;
    mview::Console settings_console(settings_screen, offscreen);
    const mview::Settings settings = mview::LoadSettings(settings_console);
    const std::vector<mview::NamedFile> named = mview::FilesToDraw(files, unshown, true);
    // Else the file would grow with its own copy, read as it is written.
    if (std::string input = OutputIsAnInput(named); !input.empty()) {
      std::fprintf(stderr, "mview: will not write standard output: it is %s\n", input.c_str());
      return mview::kNothingShownStatus;
    }
    mview::WholeLineWriter writer(1, line.color == "always", mview::PaletteColours(line));
    size_t drawn = 0;
    auto draw = [&](const mview::NamedFile& file) {
      ++drawn;
      const mview::FileLook look =
          mview::ChooseLookNamed(formats, file.file());
      if (look.format != mview::Format::kMarked) {
        mview::LineWriter rows(1, writer.colours(), mview::PaletteColours(line));
        rows.SetLook(*look.code_page, look.ice);
        // Each row is written as text as it is taken.
        if (look.utf8_page && look.format == mview::Format::kPlain) {
          look.utf8_page->set_freed_by_reader(true);
        }
        try {
          mview::DrawStreamWhole(rows, look, file.file(), mview::ChosenTable(settings),
                                 line.rows != 0 ? line.rows : mview::TallScreen::kNoLimit,
                                 [&](bool ice) { rows.SetLook(*look.code_page, ice); });
        } catch (const mview::FailureStop&) {
          rows.Flush();
          throw;
        }
        rows.Flush();
        return true;
      }
      writer.SetCodePage(*look.code_page);
      try {
        const int64_t limit = line.rows != 0 ? line.rows : INT64_MAX;
        if (look.utf8_page) {
          mview::WriteWholeLookedNamed(writer, look, file.file(), mview::ChosenTable(settings),
                                       limit);
        } else {
          mview::WriteWholeNamed(writer, file.file(), mview::ChosenTable(settings), limit,
                                 look.text_end);
        }
      } catch (const mview::FailureStop&) {
        writer.Flush();  // the lines drawn so far, then the report
        throw;
      }
      writer.Flush();
      return true;
    };
    for (const mview::NamedFile& file : named) {
      // An archive's entries are walked as they are drawn, never listed whole.
      if (file.walk_entries) {
        mview::ForEachEntryToDraw(file, draw);
      } else {
        draw(file);
      }
    }
    SayEach(unshown);
    SayEach(mview::TakeEntryLines());
    return drawn == 0 || mview::AnyEntryFailed() ? mview::kNothingShownStatus : 0;
  } catch (const mview::OutputClosed&) {
    return 0;
  } catch (const mview::OutputFailed& failed) {
    SayEach(unshown);
    std::fprintf(stderr, "mview: cannot write standard output: %s\n", std::strerror(failed.error));
    return 1;
  } catch (const mview::FailureStop& stop) {
    SayEach(unshown);
    SayEach(mview::TakeEntryLines());
    return ReportFailure(stop);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard input reads as an empty file; /dev/null in its place
  // also keeps descriptor 0 from going to the terminal opened below.
  mview::OpenStandardDescriptors();
  std::setlocale(LC_CTYPE, "");
  mview::CommandLine line =
      mview::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case mview::CommandLine::Action::kHelp:
      std::fputs(mview::UsageText().c_str(), stdout);
      return 0;
    case mview::CommandLine::Action::kVersion:
      std::puts("mview " MVIEW_VERSION);
      return 0;
    case mview::CommandLine::Action::kUsageError:
      return UsageError(line.error);
    case mview::CommandLine::Action::kRender:
      return RunRenderer(argv);
    case mview::CommandLine::Action::kInfo:
    case mview::CommandLine::Action::kView:
      break;
  }
  mview::FormatOptions formats;
  if (std::string error; !mview::ChooseFormats(line, std::getenv("MVIEW_FORMAT"),
                                               std::getenv("MVIEW_CODEPAGE"), &formats, &error)) {
    return UsageError(error);
  }
  if (line.action == mview::CommandLine::Action::kInfo) {
    if (line.files.empty()) return UsageError("--info needs a file (see 'mview --help')");
    return PrintInfo(line.files, formats);
  }

  const bool input_is_terminal = isatty(0) != 0;
  std::vector<std::string>& files = line.files;
  const auto standard_inputs = std::count(files.begin(), files.end(), mview::kStandardInput);
  if (standard_inputs > 0 && input_is_terminal) {
    return UsageError(
        "'-' reads standard input, which is the terminal here (pipe a file in: cat FILE | mview)");
  }
  if (standard_inputs > 1) return UsageError("'-' (standard input) may stand only once");
  if (files.empty() && !input_is_terminal) files.emplace_back(mview::kStandardInput);
  if (isatty(1) == 0) {
    if (files.empty()) {
      return UsageError(
          "name the files to write into a pipe or a file (mview FILE... | less), or pipe one in");
    }
    return WriteWholeFiles(line, files, formats);
  }
  if (std::string error = mview::WholeNeedsRender(line); !error.empty()) return UsageError(error);

  std::string error;
  mview::GraphicsMode graphics = mview::GraphicsMode::kAuto;
  // Inside tmux or screen a picture the profile asks for the outer terminal
  // would blank every pane: there only the command line forces one.
  const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  if (!mview::ChooseGraphicsMode(line, multiplexed ? nullptr : std::getenv("MVIEW_GRAPHICS"),
                                 &graphics, &error)) {
    return UsageError(error);
  }
  if (line.whole) {
    if (files.empty()) return UsageError("--whole needs the files to show (mview --whole FILE...)");
    graphics = mview::GraphicsMode::kOff;  // the whole view is in cells
  }
  // The renderer draws the pictures, started only when one is shown.
  mview::RendererPictures pictures(MVIEW_RENDERER, {line.font, line.cell_width});
  // --color and --palette hold at a terminal as they do into a pipe.
  mview::ColourRequest colours;
  using When = mview::ColourRequest::When;
  colours.when = line.color == "never"    ? When::kNever
                 : line.color == "always" ? When::kAlways
                                          : When::kAuto;
  if (line.palette_given) colours.depth = mview::PaletteColours(line);
  std::unique_ptr<mview::TtyTerminal> terminal =
      mview::TtyTerminal::Open(&error, graphics, colours);
  if (!terminal) {
    std::fprintf(stderr, "mview: %s\n", error.c_str());
    return 1;
  }
  if (graphics != mview::GraphicsMode::kOff) terminal->UsePictures(&pictures);
  mview::Screen screen;
  mview::Console console(screen, *terminal);
  int status = 0;
  std::string report;
  std::string words;
  std::vector<std::string> unshown;
  try {
    status = line.whole ? mview::RunWholeViewer(console, files, &unshown, formats)
                        : mview::RunViewer(console, files, &unshown, formats);
  } catch (const mview::BreakStop&) {
    status = mview::kBreakExitStatus;
  } catch (const mview::FailureStop& stop) {
    report = mview::FailureReport(stop);
    words = mview::FailureInWords(stop);
    status = stop.number;
  } catch (const mview::TerminalLost&) {
    // Nobody is left to tell: end as a hang-up ends a program.
    terminal->Close(nullptr);
    terminal.reset();
    std::signal(SIGHUP, SIG_DFL);
    std::raise(SIGHUP);
    return 1;
  }
  terminal->Close(&screen);
  // A picture forced on the command line that did not show: why.
  const std::string no_picture = line.graphics_given ? terminal->WhyNoPicture() : "";
  terminal.reset();
  SayEach(unshown);
  SayEach(mview::TakeEntryLines());
  if (!no_picture.empty()) {
    std::fprintf(stderr, "mview: no picture was shown (--graphics %s): %s\n",
                 graphics == mview::GraphicsMode::kKitty ? "kitty" : "sixel", no_picture.c_str());
  }
  if (!report.empty()) {
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "mview: %s\n", words.c_str());
  }
  return status;
}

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
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "files/replace_file.h"
#include "files/search.h"
#include "render/batch.h"
#include "render/formats.h"
#include "render/picture_server.h"
#include "render/web_font.h"
#include "viewer/command_line.h"
#include "viewer/display.h"
#include "viewer/driver.h"
#include "viewer/line_output.h"
#include "viewer/listable.h"
#include "viewer/messages.h"
#include "viewer/picture_protocol.h"
#include "viewer/settings.h"
#include "viewer/whole_file.h"

namespace mview {
namespace {

// Nothing matched, no font, or a file was not rendered or its output not
// written.
constexpr int kNothingStatus = 1;
constexpr char kStandardOutputName[] = "standard output";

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

// One thing to render: a file's path ("" for standard input) and its bare
// name, for the output's.
using Source = NamedFile;

// The files a render reads, by device and inode: an output that is one of
// them is refused, whatever name leads to it.
class Inputs {
 public:
  /// Adds the file `path` leads to, when it exists, called `name`.
  void Add(const std::string& path, const std::string& name) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) Add(st, name);
  }
  void Add(const struct stat& st, const std::string& name) {
    if (!Find(st)) files_.push_back({st.st_dev, st.st_ino, name});
  }
  /// How messages call the input `st` is, when it is one.
  std::optional<std::string> Find(const struct stat& st) const {
    for (const File& f : files_) {
      if (f.device == st.st_dev && f.inode == st.st_ino) return f.name;
    }
    return std::nullopt;
  }

 private:
  struct File {
    dev_t device;
    ino_t inode;
    std::string name;
  };
  std::vector<File> files_;
};

std::string QuotedName(std::string_view name) { return Quoted(name); }

// Whether `output` may be written: not an input, nor anything the rules of
// files/replace_file.h refuse. Says why not in `why`.
std::optional<Destination> OutputFor(const std::string& output, const Inputs& inputs,
                                     std::string& why) {
  // An input is said to be one before any other reason to refuse it (a
  // hard link to an input has two links, say).
  struct stat st;
  if (stat(output.c_str(), &st) == 0) {
    if (std::optional<std::string> input = inputs.Find(st)) {
      why = "will not write " + Quoted(output) + ": it is " + *input;
      return std::nullopt;
    }
  }
  std::optional<Destination> d = FindDestination(output, why, QuotedName);
  if (!d) return std::nullopt;
  if (d->kind != Destination::Kind::kNewFile) {
    if (std::optional<std::string> input = inputs.Find(d->status)) {
      why = "will not write " + Quoted(output) + ": it is " + *input;
      return std::nullopt;
    }
  }
  return d;
}

// The workers of a batch: as asked, else one a CPU this process may run on;
// never more than kMaxRenderJobs.
int Workers(int asked) { return std::min(asked > 0 ? asked : AvailableCpus(), kMaxRenderJobs); }

std::string Extension(const std::string& format) {
  if (format == "ansi") return ".ans";
  if (format == "text") return ".txt";
  return "." + format;
}

// Rows of a tall screen kept for a format made of them all.
struct KeptRows : RowSink {
  std::vector<RowCells>& rows;
  explicit KeptRows(std::vector<RowCells>& into) : rows(into) {}
  void TakeRow(const RowCells& row) override { rows.push_back(row); }
};

// Draws the whole of `source`: its rows into `writer` as they come, or
// without one into `rows`. Returns the line that says why it is passed
// over: a file that cannot be read (after the rows drawn so far), or a
// picture of more rows than a PNG holds.
std::optional<std::string> DrawWhole(const CommandLine& line, const Source& source,
                                     ColourTable table, LineWriter* writer,
                                     std::vector<RowCells>& rows) {
  const bool png = line.render_format == "png";
  // A picture keeps one row more than it may hold, to see that it is too
  // long without drawing further.
  const int64_t limit = line.rows != 0 ? line.rows
                        : png          ? kMostPictureRows + 1
                                       : TallScreen::kNoLimit;
  KeptRows kept(rows);
  TallScreen screen(writer != nullptr ? static_cast<RowSink&>(*writer) : kept, 15, limit);
  try {
    if (source.path.empty()) {
      DrawWholeStandardInput(screen, table);
    } else {
      ViewWholeFile(screen, source.path, table);  // DrawWholeFile()'s fast form
    }
  } catch (FailureStop& stop) {
    // What was drawn goes out before the line.
    if (screen.rows_reached() > 0) screen.Finish();
    if (writer != nullptr) writer->Flush();
    if (stop.path.empty() && !source.path.empty()) stop.path = source.path;
    return FailureInWords(stop) + "; passed over";
  }
  screen.Finish();
  if (writer != nullptr) writer->Flush();
  if (png && rows.size() > static_cast<size_t>(kMostPictureRows)) {
    return (source.path.empty() ? std::string(kStandardInputName) : Quoted(source.path)) +
           " is more than 4095 rows long, more than a PNG of 16 pixels a row holds: --rows N "
           "draws its first N";
  }
  return std::nullopt;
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
  const bool any_mask = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.find_first_of("*?") != std::string::npos;
  });
  // The files as the viewer would walk them; for each name that gives
  // none, a line in the viewer's words.
  std::vector<std::string> unshown;
  std::vector<Source> sources = FilesToDraw(args, unshown);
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
  // Nothing a render reads is ever written over: the files, standard input
  // when it is a file, the settings file and the font.
  Inputs inputs;
  for (const Source& source : sources) {
    if (!source.path.empty()) inputs.Add(source.path, "the input " + Quoted(source.path));
  }
  struct stat input_status;
  if (std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.path.empty(); }) &&
      fstat(0, &input_status) == 0 && S_ISREG(input_status.st_mode)) {
    inputs.Add(input_status, "standard input");
  }
  for (const char* name : {kSettingsName, kSettingsUpperName}) {
    inputs.Add(name, "the settings file " + Quoted(name));
  }
  if (png || html) {
    if (!line.font.empty()) inputs.Add(line.font, "the font " + Quoted(line.font));
    for (const char* path : kDefaultFontPaths) {
      if (line.font.empty()) inputs.Add(path, "the font " + Quoted(path));
    }
  }
  std::optional<Destination> standard_output;
  if (line.output.empty()) {
    standard_output = DescriptorDestination(1, kStandardOutputName, QuotedName);
    const struct stat& out = standard_output->status;
    if (std::optional<std::string> input = S_ISREG(out.st_mode) ? inputs.Find(out) : std::nullopt) {
      Say("will not write standard output: it is " + *input);
      return kNothingStatus;
    }
  }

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

  // Each file is rendered and written or passed over on its own, by any
  // worker: one that fails is reported in a line, and the rest of the batch
  // goes on. The lines are said in input order, as one worker would.
  DirectorySyncs directories;
  struct Rendered {
    std::string said;  // the lines to say, each ended
    bool failed = false;
    bool reader_gone = false;  // standard output closed by its reader
  };
  const std::function<Rendered(size_t)> work = [&](size_t i) {
    const Source& source = sources[i];
    Rendered done;
    auto fail = [&](const std::string& why) {
      done.said += "mview: " + why + "\n";
      done.failed = true;
      return done;
    };
    std::optional<Destination> output = standard_output;
    std::string why;
    if (!output) output = OutputFor(targets[i], inputs, why);
    if (!output) return fail(why);
    if (png && output->kind == Destination::Kind::kDescriptor && isatty(output->descriptor)) {
      return fail("a PNG is not for a terminal: " + Quoted(output->named) + " is one");
    }
    std::string bytes;
    if (line.whole) {
      // Text and ANSI into standard output go as the rows come.
      const bool streamed =
          (format == "text" || format == "ansi") && output->kind == Destination::Kind::kDescriptor;
      LineWriter writer(output->descriptor, format == "ansi", ansi_colours);
      std::vector<RowCells> rows;
      try {
        std::optional<std::string> failed =
            DrawWhole(line, source, ChosenTable(settings), streamed ? &writer : nullptr, rows);
        if (failed) return fail(*failed);
      } catch (const OutputClosed&) {
        // Standard output closed by its reader: as below.
        if (output->descriptor != 1) {
          return fail("cannot write " + Quoted(output->named) + ": its reader went away");
        }
        done.reader_gone = true;
        return done;
      } catch (const OutputFailed& failed) {
        return fail("cannot write " + Quoted(output->named) + ": " + std::strerror(failed.error));
      }
      if (streamed) return done;
      if (png) {
        bytes = EncodePng(DrawPicture(rows, *font, line.cell_width));
      } else if (html) {
        bytes = RenderHtml(rows, source.path.empty() ? kStandardInputName : source.name, font_url);
      } else {
        RowLines text(format == "ansi", ansi_colours);
        for (const RowCells& row : rows) text.TakeRow(row);
        bytes = std::move(text.text());
      }
    } else {
      Screen screen;
      Console console(screen, offscreen);
      console.SetTextAttribute(15);
      console.ClearScreen();
      try {
        if (source.path.empty()) {
          ViewStandardInput(console, ChosenTable(settings));
        } else {
          ViewFile(console, source.path, ChosenTable(settings));
        }
      } catch (FailureStop& stop) {
        // A file that vanished or cannot be read: passed over.
        if (stop.path.empty() && !source.path.empty()) stop.path = source.path;
        return fail(FailureInWords(stop) + "; passed over");
      }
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
    }
    const WriteResult result = WriteDestination(*output, bytes, why, &directories);
    if (result == WriteResult::kReaderGone && output->kind == Destination::Kind::kDescriptor &&
        output->descriptor == 1) {
      // Standard output closed by its reader (`| head`): it has all it
      // wanted, and the run ends quietly.
      done.reader_gone = true;
      return done;
    }
    if (result != WriteResult::kWritten) return fail(why);
    return done;
  };
  bool any_failed = false;
  const std::function<bool(size_t, Rendered&)> finish = [&](size_t, Rendered& done) {
    std::fputs(done.said.c_str(), stderr);
    any_failed = any_failed || done.failed;
    return !done.reader_gone;
  };
  // Past the finishing only when the run ends early, and then all written.
  const std::function<void(Rendered&)> discard = [](Rendered&) {};
  RunInOrder<Rendered>(sources.size(), to_directory ? Workers(line.jobs) : 1, work, finish,
                       discard);
  std::string why;
  if (!directories.SyncAll(why, QuotedName)) {
    Say(why);
    any_failed = true;
  }
  return any_failed ? kNothingStatus : 0;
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
    if (!font) return mview::picture_protocol::kNoFontStatus;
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
  // A closed pipe or FIFO is a failed write, seen as EPIPE, not a signal
  // that ends the run with outputs half written.
  signal(SIGPIPE, SIG_IGN);
  try {
    return mview::Run(line);
  } catch (const mview::FailureStop& stop) {
    // Only the output goes to standard output: the report goes here.
    std::fputs(mview::FailureReport(stop).c_str(), stderr);
    std::fprintf(stderr, "mview: %s\n", mview::FailureInWords(stop).c_str());
    return stop.number;
  }
}

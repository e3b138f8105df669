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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "files/path_walk.h"
#include "files/replace_file.h"
#include "files/search.h"
#include "files/standard_descriptors.h"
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
#include "viewer/file_format.h"
#include "viewer/stream_file.h"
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

// Whether `output` may be written: not an input, not a file an earlier
// output of the batch reaches (`claimed` says why, when it is), nor
// anything the rules of files/replace_file.h refuse. Says why not in `why`.
std::optional<Destination> OutputFor(const std::string& output, const Inputs& inputs,
                                     const std::string& claimed, std::string& why) {
  // An input is said to be one before any other reason to refuse it (a
  // hard link to an input has two links, say).
  struct stat st;
  if (stat(output.c_str(), &st) == 0) {
    if (std::optional<std::string> input = inputs.Find(st)) {
      why = "will not write " + Quoted(output) + ": it is " + *input;
      return std::nullopt;
    }
  }
  if (!claimed.empty()) {
    why = claimed;
    return std::nullopt;
  }
  std::optional<Destination> d = FindDestination(output, why);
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

// An HTML page's rows written out as they come, between its head and end.
class HtmlRowWriter : public LineWriter {
 public:
  HtmlRowWriter(int fd, const CodePage& page, bool ice)
      : LineWriter(fd, false, ColourMode::kSixteen), page_(page), ice_(ice) {}
  void TakeRow(const RowCells& row) override {
    AppendHtmlRow(text(), row, first_, page_, ice_);
    first_ = false;
    Taken();
  }
  void set_ice(bool ice) { ice_ = ice; }

 private:
  const CodePage& page_;
  bool ice_;
  bool first_ = true;
};

// The record's text in `page` as UTF-8.
std::string TextOf(const std::string& field, const CodePage& page) {
  std::string text;
  for (char c : field) text += page.TextGlyph(static_cast<uint8_t>(c));
  return text;
}

// A picture's title and author from the file's SAUCE record, where it has
// them.
std::vector<PngText> PngTexts(const FileLook& look) {
  std::vector<PngText> texts;
  if (!look.sauce) return texts;
  const CodePage& page = *look.code_page;
  if (!look.sauce->title.empty()) texts.push_back({"Title", TextOf(look.sauce->title, page)});
  if (!look.sauce->author.empty()) texts.push_back({"Author", TextOf(look.sauce->author, page)});
  return texts;
}

// A page's title: the record's, else the file's name.
std::string TitleOf(const FileLook& look, const Source& source) {
  if (look.sauce && !look.sauce->title.empty()) return TextOf(look.sauce->title, *look.code_page);
  return source.path.empty() ? std::string(kStandardInputName) : source.name;
}

// Draws the whole of `source` into `rows`: `writer`, which writes them out
// as they come, or KeptRows, in the format of `look`; ANSI art's ?33h or
// ?33l is told to `ice_changed` before its rows go out. Returns the line
// that says why it is passed over: a file that cannot be read (after the
// rows drawn so far).
std::optional<std::string> DrawWhole(const CommandLine& line, const Source& source,
                                     const FileLook& look, ColourTable table, RowSink& rows,
                                     LineWriter* writer,
                                     const std::function<void(bool)>& ice_changed) {
  const bool png = line.render_format == "png";
  // A picture keeps one row more than it may hold, to see that it is too
  // long without drawing further.
  const int64_t limit = line.rows != 0 ? line.rows
                        : png          ? kMostPictureRows + 1
                                       : TallScreen::kNoLimit;
  TallScreen screen(rows, 15, limit);
  const bool marked = look.format == Format::kMarked;
  try {
    if (!marked) {
      DrawStreamWhole(rows, look, source.file(), table, limit, ice_changed);
    } else if (source.path.empty()) {
      ViewWholeStandardInput(screen, table);
    } else {
      ViewWholeNamed(screen, source.file(), table);  // DrawWholeFile()'s fast form
    }
  } catch (FailureStop& stop) {
    // What was drawn goes out before the line (a stream's rows have).
    if (marked && screen.rows_reached() > 0) screen.Finish();
    if (writer != nullptr) writer->Flush();
    if (stop.path.empty() && !source.path.empty()) stop.path = source.path;
    return FailureInWords(stop) + "; passed over";
  }
  if (marked) screen.Finish();
  if (writer != nullptr) writer->Flush();
  return std::nullopt;
}

// What a batch is, decided before any work: its files, each one's output
// name and whether another output already reaches that file, what it must
// never write over, and how it draws.
struct Batch {
  const CommandLine& line;
  std::vector<Source> sources;
  std::vector<std::string> targets;  // each source's output ("" for standard output)
  std::vector<std::string> claimed;  // for each output, "" or why another output has its file
  bool to_directory = false;
  std::optional<Font> font;
  std::string font_url;  // the console font for pages, made once for the batch
  FormatOptions formats;
  std::vector<FileLook> looks;  // how each source is drawn
  // The fonts of code pages other than 437 the sources are in, made once.
  std::map<const CodePage*, Font> page_fonts;
  std::map<const CodePage*, std::string> page_font_urls;
  Settings settings;
  ColourMode ansi_colours = ColourMode::kSixteen;
  Inputs inputs;
  std::optional<Destination> standard_output;
  DirectorySyncs directories;  // written in, synced once at the end

  explicit Batch(const CommandLine& command_line) : line(command_line) {}
  const std::string& format() const { return line.render_format; }
  bool png() const { return format() == "png"; }
  bool html() const { return format() == "html"; }
  const Font& FontOf(const CodePage& page) const {
    auto it = page_fonts.find(&page);
    return it != page_fonts.end() ? it->second : *font;
  }
  const std::string& FontUrlOf(const CodePage& page) const {
    auto it = page_font_urls.find(&page);
    return it != page_font_urls.end() ? it->second : font_url;
  }
};

// How each source is drawn, and the font of each code page among them
// (--font, when given, for every page).
void ChooseLooks(Batch& batch) {
  for (const Source& source : batch.sources) {
    batch.looks.push_back(ChooseLookNamed(batch.formats, source.file()));
  }
  if (!batch.font) return;
  for (const FileLook& look : batch.looks) {
    const CodePage* page = look.code_page;
    if (page == &Cp437() || batch.page_fonts.count(page) > 0) continue;
    std::string error;
    if (std::optional<Font> f = FindFont(batch.line.font, error, *page)) {
      if (batch.html()) batch.page_font_urls[page] = WebFontUrl(*f, batch.line.cell_width, *page);
      batch.page_fonts.emplace(page, std::move(*f));
    }
  }
}

// The font a PNG or a page is drawn in. False, said, when a PNG has none or
// the font asked for is not there.
bool FindBatchFont(Batch& batch) {
  if (!batch.png() && !batch.html()) return true;
  std::string error;
  batch.font = FindFont(batch.line.font, error);
  if (!batch.font && (batch.png() || !batch.line.font.empty())) {
    Say(error);
    return false;
  }
  if (!batch.font) {
    Say(error + "; the pages are set in the browser's monospace");
  } else if (batch.html()) {
    batch.font_url = WebFontUrl(*batch.font, batch.line.cell_width);
  }
  return true;
}

// Nothing a render reads is ever written over: the files, standard input
// when it is a file, the settings file and the font.
void NoteInputs(Batch& batch) {
  for (const Source& source : batch.sources) {
    const std::string& input = source.container.empty() ? source.path : source.container;
    if (!input.empty()) batch.inputs.Add(input, "the input " + Quoted(input));
  }
  struct stat input_status;
  if (std::any_of(batch.sources.begin(), batch.sources.end(),
                  [](const Source& s) { return s.path.empty(); }) &&
      fstat(0, &input_status) == 0 && S_ISREG(input_status.st_mode)) {
    batch.inputs.Add(input_status, "standard input");
  }
  for (const char* name : {kSettingsName, kSettingsUpperName}) {
    batch.inputs.Add(name, "the settings file " + Quoted(name));
  }
  if (batch.png() || batch.html()) {
    if (!batch.line.font.empty()) {
      batch.inputs.Add(batch.line.font, "the font " + Quoted(batch.line.font));
    }
    for (const char* path : kDefaultFontPaths) {
      if (batch.line.font.empty()) batch.inputs.Add(path, "the font " + Quoted(path));
    }
  }
}

// Each source's output, named before any work so that the names are
// those of one worker. Nothing is overwritten within a run: a later input
// of a name already written gets -2, -3, ... before the extension.
void NameOutputs(Batch& batch) {
  batch.targets.assign(batch.sources.size(), batch.line.output);
  if (!batch.to_directory) return;
  std::set<std::string> written;  // output names used in this run
  const std::string ext = Extension(batch.format());
  for (size_t i = 0; i < batch.sources.size(); ++i) {
    const std::string& bare = batch.sources[i].name;
    std::string name = bare + ext;
    for (int n = 2; written.count(name) > 0; ++n) name = bare + "-" + std::to_string(n) + ext;
    written.insert(name);
    batch.targets[i] = batch.line.output + "/" + name;
  }
}

// Which file each output reaches, found before any work, in input order:
// an existing file by its device and inode, a new one by its directory's
// and its name. An output that reaches a file an earlier one reaches
// (through a link, say) is refused, whatever order the workers take them
// in; the earlier one is written.
void ClaimOutputs(Batch& batch) {
  batch.claimed.assign(batch.targets.size(), "");
  if (batch.targets.size() < 2) return;
  std::map<std::tuple<char, dev_t, ino_t, std::string>, size_t> claims;
  for (size_t i = 0; i < batch.targets.size(); ++i) {
    std::string why;
    std::optional<WalkedPath> walked = WalkPath(batch.targets[i], why);
    if (!walked || walked->descriptor) continue;  // refused, or not a file, when it is written
    std::tuple<char, dev_t, ino_t, std::string> file;
    if (walked->exists) {
      file = {'f', walked->status.st_dev, walked->status.st_ino, ""};
    } else {
      struct stat directory;
      if (stat(DirectoryOf(walked->path).c_str(), &directory) != 0) continue;
      const size_t slash = walked->path.rfind('/');
      file = {'n', directory.st_dev, directory.st_ino,
              slash == std::string::npos ? walked->path : walked->path.substr(slash + 1)};
    }
    const auto [at, first] = claims.emplace(file, i);
    if (!first) {
      batch.claimed[i] = "will not write " + Quoted(batch.targets[i]) +
                         ": it is the file the output " + Quoted(batch.targets[at->second]) +
                         " is written to";
    }
  }
}

// What one file's work leaves for the finishing, in input order.
struct Rendered {
  std::string said;  // the lines to say, each ended
  bool failed = false;
  bool reader_gone = false;  // standard output closed by its reader
};

// The whole file, written into `output` as its rows come (text, ANSI and
// HTML) or made whole (a PNG): memory stays flat but for a PNG's rows, at
// most kMostPictureRows.
void RenderWhole(Batch& batch, const Source& source, const FileLook& look,
                 const Destination& output, Rendered& done) {
  auto fail = [&](const std::string& why) {
    done.said += "mview: " + why + "\n";
    done.failed = true;
  };
  const std::string title = TitleOf(look, source);
  const CodePage& page = *look.code_page;
  bool ice = look.ice;
  std::string why;
  DestinationWriter destination;
  if (batch.png()) {
    std::vector<RowCells> rows;
    KeptRows kept(rows);
    std::optional<std::string> failed =
        DrawWhole(batch.line, source, look, ChosenTable(batch.settings), kept, nullptr,
                  [&](bool now) { ice = now; });
    if (!failed && rows.size() > static_cast<size_t>(kMostPictureRows)) {
      failed = (source.path.empty() ? std::string(kStandardInputName) : Quoted(source.path)) +
               " is more than 4095 rows long, more than a PNG of 16 pixels a row holds: --rows N "
               "draws its first N";
    }
    if (failed) return fail(*failed);
    const std::string bytes =
        EncodePng(DrawPicture(rows, batch.FontOf(page), batch.line.cell_width, ice), PngTexts(look));
    const WriteResult result = WriteDestination(output, bytes, why, &batch.directories);
    if (result == WriteResult::kReaderGone && output.kind == Destination::Kind::kDescriptor &&
        output.descriptor == 1) {
      done.reader_gone = true;
    } else if (result != WriteResult::kWritten) {
      fail(why);
    }
    return;
  }
  if (destination.Open(output, why) != WriteResult::kWritten) return fail(why);
  std::unique_ptr<LineWriter> writer;
  HtmlRowWriter* html = nullptr;
  if (batch.html()) {
    html = new HtmlRowWriter(destination.fd(), page, ice);
    writer.reset(html);
    // ANSI art may turn iCE colours on as it goes: its page has their
    // classes.
    writer->text() =
        HtmlHead(title, batch.FontUrlOf(page), ice || look.format == Format::kAnsi);
  } else {
    writer = std::make_unique<LineWriter>(destination.fd(), batch.format() == "ansi",
                                          batch.ansi_colours);
    writer->SetLook(page, ice);
  }
  auto ice_changed = [&](bool now) {
    if (html != nullptr) {
      html->set_ice(now);
    } else {
      writer->SetLook(page, now);
    }
  };
  try {
    std::optional<std::string> failed = DrawWhole(
        batch.line, source, look, ChosenTable(batch.settings), *writer, writer.get(), ice_changed);
    if (failed) return fail(*failed);  // a file's temporary goes, the old file stays
    if (batch.html()) {
      writer->text() += kHtmlEnd;
      writer->Flush();
    }
  } catch (const OutputClosed&) {
    // Standard output closed by its reader: the run ends quietly.
    if (output.kind != Destination::Kind::kDescriptor || output.descriptor != 1) {
      return fail("cannot write " + Quoted(output.named) + ": its reader went away");
    }
    done.reader_gone = true;
    return;
  } catch (const OutputFailed& failed) {
    return fail("cannot write " + Quoted(output.named) + ": " + std::strerror(failed.error));
  }
  if (destination.Finish(why, &batch.directories) != WriteResult::kWritten) fail(why);
}

// The one screen the viewer leaves for `source`, as the format's bytes;
// nothing, with the line in `why`, when the file cannot be drawn.
std::optional<std::string> RenderScreen(const Batch& batch, const Source& source,
                                        const FileLook& look, std::string& why) {
  Offscreen offscreen;
  Screen screen;
  Console console(screen, offscreen);
  console.SetTextAttribute(15);
  console.ClearScreen();
  bool ice = look.ice;
  try {
    if (look.format != Format::kMarked) {
      ice = ViewStreamNamed(console, look, source.file(), ChosenTable(batch.settings));
    } else if (source.path.empty()) {
      ViewStandardInput(console, ChosenTable(batch.settings));
    } else {
      ViewNamed(console, source.file(), ChosenTable(batch.settings));
    }
  } catch (FailureStop& stop) {
    // A file that vanished or cannot be read: passed over.
    if (stop.path.empty() && !source.path.empty()) stop.path = source.path;
    why = FailureInWords(stop) + "; passed over";
    return std::nullopt;
  }
  const CodePage& page = *look.code_page;
  if (batch.png()) {
    return EncodePng(DrawPicture(screen, batch.FontOf(page), batch.line.cell_width, ice),
                     PngTexts(look));
  }
  if (batch.html()) return RenderHtml(screen, TitleOf(look, source), batch.FontUrlOf(page), page, ice);
  if (batch.format() == "ansi") return RenderAnsi(screen, batch.ansi_colours, page, ice);
  return RenderText(screen, page);
}

// Renders file `i` of the batch and writes its output, or says why not.
Rendered RenderOne(Batch& batch, size_t i) {
  const Source& source = batch.sources[i];
  Rendered done;
  auto fail = [&](const std::string& why) {
    done.said += "mview: " + why + "\n";
    done.failed = true;
    return done;
  };
  std::optional<Destination> output = batch.standard_output;
  std::string why;
  if (!output) output = OutputFor(batch.targets[i], batch.inputs, batch.claimed[i], why);
  if (!output) return fail(why);
  if (batch.png() && output->kind == Destination::Kind::kDescriptor && isatty(output->descriptor)) {
    return fail("a PNG is not for a terminal: " + Quoted(output->named) + " is one");
  }
  if (batch.line.whole) {
    RenderWhole(batch, source, batch.looks[i], *output, done);
    return done;
  }
  std::optional<std::string> bytes = RenderScreen(batch, source, batch.looks[i], why);
  if (!bytes) return fail(why);
  const WriteResult result = WriteDestination(*output, *bytes, why, &batch.directories);
  if (result == WriteResult::kReaderGone && output->kind == Destination::Kind::kDescriptor &&
      output->descriptor == 1) {
    // Standard output closed by its reader (`| head`): it has all it
    // wanted, and the run ends quietly.
    done.reader_gone = true;
    return done;
  }
  if (result != WriteResult::kWritten) return fail(why);
  return done;
}

// The batch's files as the viewer would walk them, and where they go. A
// status when the run ends before any work.
std::optional<int> PrepareBatch(Batch& batch) {
  const CommandLine& line = batch.line;
  if (std::string error; !ChooseFormats(line, std::getenv("MVIEW_FORMAT"),
                                        std::getenv("MVIEW_CODEPAGE"), &batch.formats, &error)) {
    Say(error);
    return kUsageExitStatus;
  }
  if (batch.formats.utf8) {
    Say("--render does not take --codepage utf-8 yet");
    return kUsageExitStatus;
  }
  std::vector<std::string> args = line.files;
  if (args.empty()) {
    if (isatty(0)) {
      Say("--render needs a file or mask, or '-' for standard input (see 'mview --help')");
      return kUsageExitStatus;
    }
    args.emplace_back(kStandardInput);
  }
  if (!FindBatchFont(batch)) return kNothingStatus;
  const bool any_mask = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.find_first_of("*?") != std::string::npos;
  });
  // For each name that gives no file, a line in the viewer's words.
  std::vector<std::string> unshown;
  batch.sources = FilesToDraw(args, unshown);
  for (const std::string& why : unshown) Say(why);
  for (const std::string& why : TakeEntryLines()) Say(why);  // paths into archives
  struct stat st;
  // -o DIR/, with its slash, names a directory: made, once there is work,
  // when it is not there (in a parent that is), as mkdir makes one.
  const std::string& output = line.output;
  const bool named_directory = output.size() > 1 && output.back() == '/';
  batch.to_directory = named_directory || (!output.empty() && stat(output.c_str(), &st) == 0 &&
                                           S_ISDIR(st.st_mode));
  if ((args.size() > 1 || any_mask) && !batch.to_directory) {
    Say("with several files or a mask, -o must name an existing directory (or DIR/, which is "
        "made)");
    return kUsageExitStatus;
  }
  if (batch.sources.empty()) return kNothingStatus;
  if (named_directory && stat(output.c_str(), &st) != 0 && errno == ENOENT &&
      mkdir(output.c_str(), 0777) != 0) {
    Say("cannot make the directory " + Quoted(output) + ": " + std::strerror(errno));
    return kNothingStatus;
  }
  ChooseLooks(batch);
  if (line.output.empty() && batch.png() && isatty(1)) {
    Say("a PNG is not for a terminal: write it to a file with -o FILE");
    return kNothingStatus;
  }
  Offscreen offscreen;
  Screen settings_screen;
  Console settings_console(settings_screen, offscreen);
  batch.settings = LoadSettings(settings_console);
  batch.ansi_colours = PaletteColours(line);
  NoteInputs(batch);
  if (line.output.empty()) {
    batch.standard_output = DescriptorDestination(1, kStandardOutputName);
    const struct stat& out = batch.standard_output->status;
    if (std::optional<std::string> input =
            S_ISREG(out.st_mode) ? batch.inputs.Find(out) : std::nullopt) {
      Say("will not write standard output: it is " + *input);
      return kNothingStatus;
    }
  }
  NameOutputs(batch);
  ClaimOutputs(batch);
  return std::nullopt;
}

int Run(const CommandLine& line) {
  Batch batch(line);
  if (std::optional<int> status = PrepareBatch(batch)) return *status;
  // Each file is rendered and written or passed over on its own, by any
  // worker: one that fails is reported in a line, and the rest of the batch
  // goes on. The lines are said in input order, as one worker would.
  const std::function<Rendered(size_t)> work = [&](size_t i) { return RenderOne(batch, i); };
  bool any_failed = false;
  const std::function<bool(size_t, Rendered&)> finish = [&](size_t, Rendered& done) {
    std::fputs(done.said.c_str(), stderr);
    any_failed = any_failed || done.failed;
    return !done.reader_gone;
  };
  // Past the finishing only when the run ends early, and then all written.
  const std::function<void(Rendered&)> discard = [](Rendered&) {};
  RunInOrder<Rendered>(batch.sources.size(), batch.to_directory ? Workers(line.jobs) : 1, work,
                       finish, discard);
  // Exit 0 says every output is on the disk.
  std::string why;
  if (!batch.directories.SyncAll(why)) {
    Say(why);
    any_failed = true;
  }
  // What entries of archives could not show, after them all.
  for (const std::string& entry_line : TakeEntryLines()) Say(entry_line);
  if (AnyEntryFailed()) any_failed = true;
  return any_failed ? kNothingStatus : 0;
}

}  // namespace
}  // namespace mview

int main(int argc, char** argv) {
  // No output's temporary may become standard error and take messages.
  mview::OpenStandardDescriptors();
  std::setlocale(LC_CTYPE, "");
  if (argc >= 2 && std::strcmp(argv[1], mview::picture_protocol::kServeArgument) == 0) {
    // The viewer's picture maker.
    return mview::RunPictureServer(std::vector<std::string>(argv + 2, argv + argc));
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

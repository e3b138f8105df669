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
#include "render/batch_plan.h"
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
  void TakeRowBlankPast(const RowCells& row, int, uint8_t) override { TakeRow(row); }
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
    } else if (look.utf8_page) {
      ViewWholeLookedNamed(screen, look, source.file(), table);
    } else if (source.path.empty()) {
      ViewWholeStandardInput(screen, table);
    } else {
      ViewWholeNamed(screen, source.file(), table, look.text_end);  // DrawWholeFile()'s fast form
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
// What one file's work leaves for the finishing, in input order.
struct Rendered {
  std::string said;  // the lines to say, each ended
  std::vector<std::string> entry_lines;  // what its entry could not show, for the end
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
    ToPictureCells(rows, page);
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
      return fail("cannot write " + NamedInMessages(output) + ": its reader went away");
    }
    done.reader_gone = true;
    return;
  } catch (const OutputFailed& failed) {
    return fail("cannot write " + NamedInMessages(output) + ": " + std::strerror(failed.error));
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
    } else if (look.utf8_page) {
      ViewLookedNamed(console, look, source.file(), ChosenTable(batch.settings));
    } else if (source.path.empty()) {
      ViewStandardInput(console, ChosenTable(batch.settings));
    } else if (!source.file().entry) {
      ViewFileTo(console, source.path, ChosenTable(batch.settings), look.text_end);
    } else {
      ViewNamed(console, source.file(), ChosenTable(batch.settings), look.text_end);
    }
  } catch (FailureStop& stop) {
    // A file that vanished or cannot be read: passed over.
    if (stop.path.empty() && !source.path.empty()) stop.path = source.path;
    why = FailureInWords(stop) + "; passed over";
    return std::nullopt;
  }
  const CodePage& page = *look.code_page;
  if (batch.png()) {
    std::vector<RowCells> rows = ScreenRows(screen);
    ToPictureCells(rows, page);
    return EncodePng(DrawPicture(rows, batch.FontOf(page), batch.line.cell_width, ice),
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
  const EntryLinesOnThread kept(done.entry_lines);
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
    return fail("a PNG is not for a terminal: " + NamedInMessages(*output) + " is one");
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
    for (std::string& entry_line : done.entry_lines) KeepEntryLine(std::move(entry_line));
    any_failed = any_failed || done.failed;
    return !done.reader_gone;
  };
  // Past the finishing only when the run ends early, and then all written.
  const std::function<void(Rendered&)> discard = [](Rendered&) {};
  const int workers = batch.to_directory ? Workers(line.jobs) : 1;
  std::optional<EarlyWriteback> writeback;
  if (workers > 1) writeback.emplace(line.output);
  RunInOrder<Rendered>(batch.sources.size(), workers, work, finish, discard);
  writeback.reset();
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

// A render's batch, decided before any work: its files, each one's output
// and whether another output already reaches that file, what must never be
// written over, and how each file draws. mview-render prepares it
// (PrepareBatch), then renders its files on several workers.
#ifndef MVIEW_RENDER_BATCH_PLAN_H_
#define MVIEW_RENDER_BATCH_PLAN_H_

#include <sys/stat.h>

#include <csignal>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "console/painter.h"
#include "console/terminal.h"
#include "files/replace_file.h"
#include "render/font.h"
#include "viewer/command_line.h"
#include "viewer/driver.h"
#include "viewer/file_format.h"
#include "viewer/settings.h"

namespace mview {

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

/// One line on standard error: "mview: LINE".
void Say(const std::string& line);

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
  /// The first name a file is added by is the one it keeps.
  void Add(const struct stat& st, const std::string& name) {
    files_.emplace(std::make_pair(st.st_dev, st.st_ino), name);
  }
  /// How messages call the input `st` is, when it is one.
  std::optional<std::string> Find(const struct stat& st) const {
    auto it = files_.find(std::make_pair(st.st_dev, st.st_ino));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::pair<dev_t, ino_t>, std::string> files_;  // by device and inode
};

// Whether `output` may be written: not an input, not a file an earlier
// output of the batch reaches (`claimed` says why, when it is), nor
// anything the rules of files/replace_file.h refuse. Says why not in `why`.
std::optional<Destination> OutputFor(const std::string& output, const Inputs& inputs,
                                     const std::string& claimed, std::string& why);

// The workers of a batch: as asked, else one a CPU this process may run on;
// never more than kMaxRenderJobs.
int Workers(int asked);

/// The extension of an output in `format`: ".ans", ".txt", ".png", ".html".
std::string Extension(const std::string& format);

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
/// The batch's files as the viewer would walk them, and where they go. A
/// status when the run ends before any work.
std::optional<int> PrepareBatch(Batch& batch);

}  // namespace mview

#endif  // MVIEW_RENDER_BATCH_PLAN_H_

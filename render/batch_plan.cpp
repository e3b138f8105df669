// How a render's batch is decided before any work (batch_plan.h).
#include "render/batch_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "files/path_walk.h"
#include "files/replace_file.h"
#include "render/batch.h"
#include "render/font.h"
#include "render/web_font.h"
#include "viewer/command_line.h"
#include "viewer/driver.h"
#include "viewer/file_format.h"
#include "viewer/listable.h"
#include "viewer/messages.h"
#include "viewer/settings.h"

namespace mview {

void Say(const std::string& line) { std::fprintf(stderr, "mview: %s\n", line.c_str()); }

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
namespace {

// The workers a batch's preparation looks at its files with: those of its
// work, for a batch into a directory.
int PreparingWorkers(const Batch& batch) {
  return batch.to_directory ? Workers(batch.line.jobs) : 1;
}

// How each source is drawn, and the font of each code page among them
// (--font, when given, for every page). A loose file's look reads only
// that file, so those are read at once on the workers; an entry of an
// archive is looked at in input order, as one worker would, since what an
// entry that cannot be read says is said in that order.
void ChooseLooks(Batch& batch) {
  batch.looks.assign(batch.sources.size(), FileLook{});
  ForEachAtOnce(batch.sources.size(), PreparingWorkers(batch), [&](size_t i) {
    const Source& source = batch.sources[i];
    if (!source.entry) batch.looks[i] = ChooseLookNamed(batch.formats, source.file());
  });
  for (size_t i = 0; i < batch.sources.size(); ++i) {
    const Source& source = batch.sources[i];
    if (source.entry) batch.looks[i] = ChooseLookNamed(batch.formats, source.file());
  }
  if (!batch.font) return;
  for (const FileLook& look : batch.looks) {
    const CodePage* page = look.code_page;
    // A UTF-8 file's cells are drawn as CP437's (ToPictureCells()).
    if (page == &Cp437() || page->is_utf8() || batch.page_fonts.count(page) > 0) continue;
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
  // Each input's status found at once, then added in order.
  auto input_of = [&](size_t i) -> const std::string& {
    const Source& source = batch.sources[i];
    return source.container.empty() ? source.path : source.container;
  };
  std::vector<struct stat> status(batch.sources.size());
  std::vector<char> found(batch.sources.size(), 0);
  ForEachAtOnce(batch.sources.size(), PreparingWorkers(batch), [&](size_t i) {
    found[i] = !input_of(i).empty() && stat(input_of(i).c_str(), &status[i]) == 0;
  });
  for (size_t i = 0; i < batch.sources.size(); ++i) {
    if (found[i]) batch.inputs.Add(status[i], "the input " + Quoted(input_of(i)));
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
  // The file each output reaches, found at once on the workers (walks and
  // looks only); then the claims made in input order.
  using File = std::tuple<char, dev_t, ino_t, std::string>;
  std::vector<std::optional<File>> files(batch.targets.size());
  ForEachAtOnce(batch.targets.size(), PreparingWorkers(batch), [&](size_t i) {
    std::string why;
    std::optional<WalkedPath> walked = WalkPath(batch.targets[i], why);
    if (!walked || walked->descriptor) return;  // refused, or not a file, when it is written
    if (walked->exists) {
      files[i] = File{'f', walked->status.st_dev, walked->status.st_ino, ""};
      return;
    }
    struct stat directory;
    if (stat(DirectoryOf(walked->path).c_str(), &directory) != 0) return;
    const size_t slash = walked->path.rfind('/');
    files[i] = File{'n', directory.st_dev, directory.st_ino,
                    slash == std::string::npos ? walked->path : walked->path.substr(slash + 1)};
  });
  std::map<File, size_t> claims;
  for (size_t i = 0; i < batch.targets.size(); ++i) {
    if (!files[i]) continue;
    const auto [at, first] = claims.emplace(*files[i], i);
    if (!first) {
      batch.claimed[i] = "will not write " + Quoted(batch.targets[i]) +
                         ": it is the file the output " + Quoted(batch.targets[at->second]) +
                         " is written to";
    }
  }
}
}  // namespace

std::optional<int> PrepareBatch(Batch& batch) {
  const CommandLine& line = batch.line;
  if (std::string error; !ChooseFormats(line, std::getenv("MVIEW_FORMAT"),
                                        std::getenv("MVIEW_CODEPAGE"), &batch.formats, &error)) {
    Say(error);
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
  batch.to_directory =
      named_directory || (!output.empty() && stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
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
}  // namespace mview

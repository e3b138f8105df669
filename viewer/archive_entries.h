// Entries of archives as the viewer, pipe mode and the renderer take them:
// names through the code page, the entry opened into a text file, and the
// lines that say what an entry could not show.
#ifndef MVIEW_VIEWER_ARCHIVE_ENTRIES_H_
#define MVIEW_VIEWER_ARCHIVE_ENTRIES_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archives/paths.h"
#include "console/console.h"
#include "console/tall_screen.h"
#include "files/failure.h"
#include "viewer/file_format.h"
#include "viewer/settings.h"
#include "viewer/whole_lines.h"

namespace mview {

/// A file to read: a path on this machine, or an entry inside a container
/// (`path` then names it for messages: the archive's path, '/', the
/// entry's name in UTF-8).
struct FileName {
  std::string path;
  std::shared_ptr<const archives::EntryRef> entry;

  FileName(const char* p) : path(p) {}
  FileName(std::string_view p) : path(p) {}
  FileName(const std::string& p) : path(p) {}
  FileName(std::string p, std::shared_ptr<const archives::EntryRef> e)
      : path(std::move(p)), entry(std::move(e)) {}
};

/// ViewFile() and ViewWholeFile() (display.h) of a path or an entry. An
/// entry that cannot be opened shows as empty and keeps its line
/// (TakeEntryLines()); one found damaged or encrypted while it is read
/// ends there, what was read before shown, and keeps its line then. A
/// failed read of the archive itself is a failure stop, as for a file.
/// `text_end`, where the file's look found its text's end
/// (FileLook::text_end): its SAUCE record is not read again.
void ViewNamed(Console& console, const FileName& file, ColourTable table,
               std::optional<uint64_t> text_end = std::nullopt);
void ViewWholeNamed(TallScreen& screen, const FileName& file, ColourTable table,
                    std::optional<uint64_t> text_end = std::nullopt);
/// The bytes of an entry, as ViewNamed() reads them: an entry that cannot
/// be opened is empty and keeps its line; a failed read of the archive is
/// a failure stop naming the entry. Its data may end in kDamaged or
/// kEncrypted: the reader words that with KeepFaultLine().
std::unique_ptr<ByteSource> OpenEntrySource(const FileName& file);
/// The bytes of a path ("" standard input) or an entry, as drawing reads
/// them: the failure stop of an open at the display's locations.
std::unique_ptr<ByteSource> OpenNamedSource(const FileName& file);
/// ViewNamed(), ViewWholeNamed() and WriteWholeNamed() of a file whose look reads it through
/// a source of its own (UTF-8 text: LookedSource()). A failure stop names
/// the file.
void ViewLookedNamed(Console& console, const FileLook& look, const FileName& file,
                     ColourTable table);
void ViewWholeLookedNamed(TallScreen& screen, const FileLook& look, const FileName& file,
                          ColourTable table);
void WriteWholeLookedNamed(WholeLineWriter& writer, const FileLook& look, const FileName& file,
                           ColourTable table, int64_t limit);
/// ChooseLook() (file_format.h) of a path or an entry: an entry's record
/// is read from its end where its source can be (a stored entry), else it
/// goes by its name. An entry that cannot be opened goes by its name
/// quietly; drawing it says why. The look's text_end is set for a path
/// and for an entry that opened.
FileLook ChooseLookNamed(const FormatOptions& options, const FileName& file);
/// WriteWholeLines() (whole_lines.h) of a path or an entry, as above.
void WriteWholeNamed(WholeLineWriter& writer, const FileName& file, ColourTable table,
                     int64_t limit, std::optional<uint64_t> text_end = std::nullopt);

/// The typed text as bytes of the names' code page (NamesCodePage(), 437
/// unless the run chose another); nothing when a character is not in it.
std::optional<std::string> TypedToCodePage(std::string_view typed);

/// A found entry's name in UTF-8: each byte of a code-page name as the
/// names' code page has it.
std::string EntryNameUtf8(const archives::FoundEntry& found);
/// `archive` + '/' + the entry's name, as messages name it (control bytes
/// kept for Quoted() to write as \xHH).
std::string EntryPathForMessages(std::string_view archive, const archives::FoundEntry& found);

/// The line for an entry or a container path that could not be read.
std::string RefusalInWords(std::string_view name, const archives::Refusal& refusal);
/// The line for a path into a container that names no entry.
std::string NoEntryInWords(std::string_view file_spec, bool mask);

/// One entry a path into a container names.
struct EntryToDraw {
  FileName file;     // to open, later and on any thread
  uint8_t attr;      // for the listable rule
  std::string name;  // its last component in UTF-8 (an output's name)
  bool last;         // no entry the path names follows it
};

/// Walks the entries `path` names (a path Locate() found inside a
/// container) in stored order, calling `each` for each until it returns
/// false. False when it named none; then the line that says why is in
/// `why` (a damaged listing after some entries also keeps its line).
bool WalkEntries(std::string_view path, const archives::Located& located,
                 const std::function<bool(const EntryToDraw&)>& each, std::string* why);

/// Whether `path` goes into a container (Locate() finds it inside, or
/// refuses it).
bool GoesIntoContainer(std::string_view path, archives::Located* located = nullptr);

/// Keeps a line about an entry (thread-safe), counted as an entry failed.
void KeepEntryLine(std::string line);
/// Keeps the line for an entry `name` whose data was found damaged or
/// encrypted while it was read (DataFault, files/failure.h).
void KeepFaultLine(std::string_view name, const DataFault& fault);
/// While one lives, the lines its thread keeps go into `lines` in place of
/// the run's (still counted as entries failed): a worker of a batch keeps
/// each file's lines with it, to be kept in input order when it finishes.
class EntryLinesOnThread {
 public:
  explicit EntryLinesOnThread(std::vector<std::string>& lines);
  EntryLinesOnThread(const EntryLinesOnThread&) = delete;
  EntryLinesOnThread& operator=(const EntryLinesOnThread&) = delete;
  ~EntryLinesOnThread();

 private:
  std::vector<std::string>* before_;
};
/// The lines kept so far, taken; and whether any entry failed in this run.
std::vector<std::string> TakeEntryLines();
bool AnyEntryFailed();

}  // namespace mview

#endif  // MVIEW_VIEWER_ARCHIVE_ENTRIES_H_

/*
 * Turns a file name, either a path on disk or an entry inside a container, into a byte source for
 * the drawing functions, and walks the entries that a container path names. Failures go two ways:
 * a refused or damaged entry becomes a kept line and the run goes on, while a failed read is
 * thrown as a FailureStop that carries the name. Kept lines and the failure flag are shared by the
 * process under one mutex, and a thread can divert its own lines elsewhere. Typed names are turned
 * into code-page bytes for the walk, and found names come back as UTF-8.
 */
#include "viewer/archive_entries.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "common/utf8.h"
#include "console/glyphs.h"
#include "files/descriptor_source.h"
#include "files/sauce.h"
#include "files/search.h"
#include "viewer/display.h"
#include "viewer/messages.h"

namespace mview {

namespace {

// Guards kept_lines and entry_failed; lines_on_thread needs no lock, being one pointer per thread.
std::mutex lines_mutex;
std::vector<std::string> kept_lines;
// Set by KeepEntryLine() and not cleared when the lines are taken, so it answers for the run so
// far.
bool entry_failed = false;
thread_local std::vector<std::string>* lines_on_thread = nullptr;

// Takes the place of an entry that could not be opened, so that drawing runs its usual course over
// zero bytes.
class EmptySource final : public ByteSource {
 public:
  SourceResult Read(uint8_t*, size_t) override { return {SourceRead::kEnd}; }
  std::optional<uint64_t> Size() const override { return 0; }
};

}  // namespace

void KeepEntryLine(std::string line) {
  // The lock is taken even when the line goes to the thread's own list, because entry_failed is
  // shared either way.
  std::lock_guard<std::mutex> lock(lines_mutex);
  (lines_on_thread != nullptr ? *lines_on_thread : kept_lines).push_back(std::move(line));
  entry_failed = true;
}

// Remembers the list in force before, so that nested scopes unwind in order. The object must end
// on the thread that made it, since the pointer is thread-local, and `lines` must outlive it.
EntryLinesOnThread::EntryLinesOnThread(std::vector<std::string>& lines)
    : before_(lines_on_thread) {
  lines_on_thread = &lines;
}

EntryLinesOnThread::~EntryLinesOnThread() { lines_on_thread = before_; }

void KeepFaultLine(std::string_view name, const DataFault& fault) {
  KeepEntryLine(RefusalInWords(
      name, {fault.encrypted ? archives::RefusalKind::kEncrypted : archives::RefusalKind::kDamaged,
             "", 0}));
}

std::vector<std::string> TakeEntryLines() {
  std::lock_guard<std::mutex> lock(lines_mutex);
  // Leaves an empty list behind, so a later call returns only the lines kept since this one.
  return std::exchange(kept_lines, {});
}

bool AnyEntryFailed() {
  std::lock_guard<std::mutex> lock(lines_mutex);
  return entry_failed;
}

namespace {

// The source of an entry: its bytes, or none when it cannot be opened.
std::unique_ptr<ByteSource> EntrySource(const FileName& file) {
  // Needs file.entry to be set; callers with a possible plain path test that first.
  archives::OpenedEntry opened = archives::OpenEntry(*file.entry);
  if (!opened.source) {
    if (opened.refusal.kind == archives::RefusalKind::kReadError) {
      // The stop is caught where it is raised only to add the entry's path; the bare throw then
      // passes on the same object.
      try {
        StopWithErrno(opened.refusal.error, where::kViewOpen);
      } catch (FailureStop& stop) {
        stop.path = file.path;
        throw;
      }
    }
    KeepEntryLine(RefusalInWords(file.path, opened.refusal));
    return std::make_unique<EmptySource>();
  }
  return std::move(opened.source);
}

// Draws an entry: a failure stop names it; damaged or encrypted data found
// while it is read ends it there and keeps its line, the walk going on.
template <typename Draw>
void OnEntry(const FileName& file, Draw draw) {
  // Opened outside the try, since EntrySource() already puts the path into its own failure stop.
  std::unique_ptr<ByteSource> source = EntrySource(file);
  try {
    draw(std::move(source));
  } catch (FailureStop& stop) {
    stop.path = file.path;
    throw;
  } catch (const DataFault& fault) {
    KeepFaultLine(file.path, fault);
  }
}

}  // namespace

std::unique_ptr<ByteSource> OpenEntrySource(const FileName& file) { return EntrySource(file); }

std::unique_ptr<ByteSource> OpenNamedSource(const FileName& file) {
  // The entry is tested before the empty path, which stands for standard input only when there is
  // no entry.
  if (file.entry) return EntrySource(file);
  if (file.path.empty()) return DescriptorSource::StandardInput(where::kViewOpen);
  return DescriptorSource::Named(file.path.substr(0, kMaxPathLength), where::kViewOpen);
}

namespace {

template <typename Draw>
void OnLooked(const FileName& file, const FileLook& look, Draw draw) {
  try {
    // The source is opened inside the try here, so a stop raised by opening gets its name below as
    // one raised by reading does.
    draw(LookedSource(OpenNamedSource(file), look));
  } catch (const DataFault& fault) {
    KeepFaultLine(file.path, fault);
  } catch (FailureStop& stop) {
    // Standard input has no path to report, so it is flagged instead. Otherwise a path already in
    // the stop is kept, and a missing one is filled in: whole for an entry, cut to the length that
    // was opened for a file.
    if (file.path.empty()) {
      stop.standard_input = true;
    } else if (stop.path.empty()) {
      stop.path = file.entry ? file.path : file.path.substr(0, kMaxPathLength);
    }
    throw;
  }
}

}  // namespace

void ViewLookedNamed(Console& console, const FileLook& look, const FileName& file,
                     ColourTable table) {
  OnLooked(file, look,
           [&](std::unique_ptr<ByteSource> s) { ViewSource(console, std::move(s), table); });
}

void ViewWholeLookedNamed(TallScreen& screen, const FileLook& look, const FileName& file,
                          ColourTable table) {
  OnLooked(file, look,
           [&](std::unique_ptr<ByteSource> s) { ViewWholeSource(screen, std::move(s), table); });
}

void WriteWholeLookedNamed(WholeLineWriter& writer, const FileLook& look, const FileName& file,
                           ColourTable table, int64_t limit) {
  // Each line is written as text before the file is read again.
  if (look.utf8_page) look.utf8_page->set_frees_at_reads(true);
  OnLooked(file, look, [&](std::unique_ptr<ByteSource> s) {
    WriteWholeSourceLines(writer, std::move(s), table, limit);
  });
}

FileLook ChooseLookNamed(const FormatOptions& options, const FileName& file) {
  if (!file.entry) return ChooseLook(options, file.path);
  std::optional<Sauce> sauce;
  bool opened_entry = false;
  // The entry is opened just for its record and let go at the end of this if; drawing opens it
  // again. A refusal is dropped here, because drawing meets it and keeps its line, which would
  // otherwise appear twice.
  if (archives::OpenedEntry opened = archives::OpenEntry(*file.entry); opened.source) {
    sauce = ReadSauceOf(*opened.source);
    opened_entry = true;
  }
  FileLook look = LookOf(options, std::move(sauce), file.path);
  if (opened_entry) {
    // Reads look.sauce because the local record has been moved from. A record with text_size 1000
    // gives 1000; an entry without a record gets the largest value, which sets no end short of the
    // data's own.
    look.text_end = look.sauce ? look.sauce->text_size : std::numeric_limits<uint64_t>::max();
  }
  return look;
}

void ViewNamed(Console& console, const FileName& file, ColourTable table,
               std::optional<uint64_t> text_end) {
  if (!file.entry) return ViewFileTo(console, file.path, table, text_end);
  OnEntry(file, [&](std::unique_ptr<ByteSource> s) {
    ViewSource(console, std::move(s), table, text_end);
  });
}

void ViewWholeNamed(TallScreen& screen, const FileName& file, ColourTable table,
                    std::optional<uint64_t> text_end) {
  if (!file.entry) return ViewWholeFileTo(screen, file.path, table, text_end);
  OnEntry(file, [&](std::unique_ptr<ByteSource> s) {
    ViewWholeSource(screen, std::move(s), table, text_end);
  });
}

void WriteWholeNamed(WholeLineWriter& writer, const FileName& file, ColourTable table,
                     int64_t limit, std::optional<uint64_t> text_end) {
  if (!file.entry) {
    WriteWholeLines(writer, file.path, table, limit, text_end);
    return;
  }
  OnEntry(file, [&](std::unique_ptr<ByteSource> s) {
    WriteWholeSourceLines(writer, std::move(s), table, limit, text_end);
  });
}

// Walks the text one UTF-8 character at a time and gives up on the first malformed or unmapped
// one. With code page 437, the two bytes C3 89 (É) become the single byte 90; ASCII, mask
// characters included, passes unchanged.
std::optional<std::string> TypedToCodePage(std::string_view typed) {
  const CodePage& page = NamesCodePage();
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(typed.data());
  for (size_t i = 0; i < typed.size();) {
    Utf8Char c = DecodeUtf8(bytes + i, typed.size() - i);
    if (c.kind != Utf8Char::kChar) return std::nullopt;
    if (c.code_point < 0x80) {
      out += static_cast<char>(c.code_point);
    } else {
      std::optional<uint8_t> byte = page.ByteOf(c.code_point);
      if (!byte) return std::nullopt;
      out += static_cast<char>(*byte);
    }
    i += c.length;
  }
  return out;
}

std::string EntryNameUtf8(const archives::FoundEntry& found) {
  if (found.coding == archives::NameCoding::kUtf8) return found.name;
  const CodePage& page = NamesCodePage();
  std::string out;
  // The unsigned type keeps bytes from 80 hex up positive for TextGlyph(). Unlike
  // EntryPathForMessages(), this also turns control bytes into glyphs: in code page 437, byte 1
  // becomes ☺.
  for (unsigned char byte : found.name) {
    if (byte == '/') {
      out += '/';
    } else {
      out += page.TextGlyph(byte);
    }
  }
  return out;
}

std::string EntryPathForMessages(std::string_view archive, const archives::FoundEntry& found) {
  std::string out(archive);
  out += '/';
  if (found.coding == archives::NameCoding::kUtf8) return out + found.name;
  const CodePage& page = NamesCodePage();
  for (unsigned char byte : found.name) {
    if (byte < 32 || byte == 127) {
      out += static_cast<char>(byte);
    } else {
      out += page.TextGlyph(byte);
    }
  }
  return out;
}

std::string RefusalInWords(std::string_view name, const archives::Refusal& refusal) {
  using archives::RefusalKind;
  // `detail` changes meaning with the kind: an optional remark for kEncrypted, the packing method
  // for kMethod, the package for kLibrary. `error` is an errno value and is read for kReadError
  // alone.
  const std::string quoted = Quoted(name);
  switch (refusal.kind) {
    case RefusalKind::kEncrypted:
      return quoted + " is encrypted" +
             (refusal.detail.empty() ? std::string() : " (" + refusal.detail + ")") +
             ": mview does not read encrypted entries";
    case RefusalKind::kDamaged:
      return quoted + " is damaged: what was read before the fault has shown";
    case RefusalKind::kMethod:
      return quoted + " is packed with " + refusal.detail + ", which mview does not read";
    case RefusalKind::kLibrary:
      return "cannot read " + quoted +
             ": a library it needs is missing (install the Debian package " + refusal.detail + ")";
    case RefusalKind::kTooLarge:
      return quoted + " is an inner archive over 64 MiB: mview reads inner archives up to 64 MiB";
    case RefusalKind::kReadError:
      return "cannot read " + quoted + ": " + std::strerror(refusal.error);
    case RefusalKind::kNone:
      break;
  }
  return quoted + " cannot be read";
}

bool GoesIntoContainer(std::string_view path, archives::Located* located) {
  archives::Located own = archives::Locate(path);
  // A refused path counts as going in, so that the caller goes on to WalkEntries(), which words
  // the refusal.
  const bool into = own.what != archives::Located::What::kNoContainer;
  if (located != nullptr) *located = std::move(own);
  return into;
}

bool WalkEntries(std::string_view path, const archives::Located& located,
                 const std::function<bool(const EntryToDraw&)>& each, std::string* why) {
  auto say = [why](std::string line) {
    if (why != nullptr) *why = std::move(line);
  };
  if (located.what == archives::Located::What::kRefused) {
    say(Quoted(path) + ": '..' does not lead out of an archive");
    return false;
  }
  archives::Refusal refusal;
  // Begins as the outer file; Start() gets its address, so the line can name a different file that
  // refused.
  std::string refused = located.file;
  std::unique_ptr<archives::EntryWalk> walk =
      archives::EntryWalk::Start(located, TypedToCodePage, refusal, &refused);
  if (!walk) {
    say(RefusalInWords(refused, refusal));
    return false;
  }
  // One entry looked ahead, so that each knows whether another follows.
  std::optional<EntryToDraw> ahead;
  auto fetch = [&]() -> std::optional<EntryToDraw> {
    archives::FoundEntry found;
    const bool more = walk->Next(found);
    archives::FoundEntry skipped;
    archives::Refusal why_skipped;
    // Drained even when Next() found nothing more, so entries skipped at the very end get their
    // lines too.
    while (walk->TakeSkipped(skipped.name, why_skipped)) {
      KeepEntryLine(RefusalInWords(EntryPathForMessages(located.file, skipped), why_skipped));
    }
    if (!more) return std::nullopt;
    // Taken while the walk still stands on this entry; shared ownership lets it be opened after
    // the walk has moved on.
    auto ref = std::make_shared<archives::EntryRef>(walk->Ref());
    std::string utf8 = EntryNameUtf8(found);
    // For "DIR/A.TXT" the slash is at 3, so the name starts at 4. With no slash, npos + 1 wraps to
    // 0 and the whole name is taken.
    std::string last = utf8.substr(utf8.rfind('/') + 1);
    return EntryToDraw{FileName(EntryPathForMessages(located.file, found), std::move(ref)),
                       found.attr, std::move(last), false};
  };
  bool any = false;
  ahead = fetch();
  while (ahead) {
    EntryToDraw current = std::move(*ahead);
    // Fetched before `each` runs, since only then is `last` known: of two entries the first gets
    // false, the second true.
    ahead = fetch();
    current.last = !ahead;
    any = true;
    // Stopping early still means that an entry was named, so the answer is true.
    if (!each(current)) return true;
  }
  if (walk->failure()) {
    std::string line = RefusalInWords(located.file, walk->failure());
    // Once entries have been handed out the result is true and `why` would go unread, so the line
    // is kept instead.
    if (any) {
      KeepEntryLine(line);
    } else {
      say(line);
    }
  }
  // Asked only when the walk ended without a failure, so the failure's line in `why` is not
  // replaced.
  if (!any && walk->failure().kind == archives::RefusalKind::kNone) {
    if (walk->names_folder()) {
      say(Quoted(path) + " is a directory");  // as a directory on disk
    } else if (located.inner.empty()) {
      say(Quoted(path) + " holds no file");
    } else {
      say(NoEntryInWords(path, path.find_first_of("*?") != std::string_view::npos));
    }
  }
  return any;
}

std::string NoEntryInWords(std::string_view file_spec, bool mask) {
  if (mask) return "nothing in the archive matches " + Quoted(file_spec);
  return Quoted(file_spec) + " is not in the archive";
}

}  // namespace mview

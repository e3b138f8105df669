#include "viewer/whole_view.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "console/code_page.h"
#include "console/glyphs.h"
#include "console/keys.h"
#include "files/failure.h"
#include "viewer/archive_entries.h"
#include "viewer/driver.h"
#include "viewer/messages.h"
#include "viewer/stream_rows.h"
#include "viewer/whole_lines.h"

namespace mview {
namespace {

constexpr uint8_t kStatusAttr = 0x70;  // black on light grey, as a notice
constexpr uint8_t kBlankAttr = 7;
constexpr int kPanStep = 40;
// Lines read at a time by a search that goes back.
constexpr int64_t kBackChunk = 4096;
constexpr std::string_view kKeys = "Up Down PgUp PgDn Home End Left Right / n N Enter q";
// The same keys where the line has no room for their words: the arrows as
// the PC's glyphs (24, 25, 27, 26).
constexpr std::string_view kShortKeys = "\x18\x19 PgUp PgDn Home End \x1b\x1a / n N Enter q";
// The fewest cells a name cut to fit keeps: "..." and its last five.
constexpr size_t kShortestName = 8;

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// The column (0-based) where `pattern` first stands in the row's text as
// shown, or -1.
int FindInRow(const WideRow& row, const std::string& pattern) {
  const size_t n = pattern.size();
  if (n == 0 || n > row.width) return n == 0 ? 0 : -1;
  for (size_t c = 0; c + n <= row.width; ++c) {
    size_t k = 0;
    while (k < n && Lower(row.ch[c + k]) == Lower(static_cast<uint8_t>(pattern[k]))) ++k;
    if (k == n) return static_cast<int>(c);
  }
  return -1;
}

// The typed pattern (UTF-8) as the bytes of the file's page: ASCII as
// itself, each other character the page's byte for it; nothing when the
// page lacks one of them, which then matches nothing. A UTF-8 file's page
// has the characters the file has given bytes so far.
std::optional<std::string> PatternInPage(std::string_view typed, const CodePage& page) {
  std::string bytes;
  const auto* at = reinterpret_cast<const uint8_t*>(typed.data());
  for (size_t i = 0; i < typed.size();) {
    const Utf8Char c = DecodeUtf8(at + i, typed.size() - i);
    if (c.kind != Utf8Char::kChar) return std::nullopt;
    const std::optional<uint8_t> byte =
        c.code_point < 0x80 ? static_cast<uint8_t>(c.code_point) : page.ByteOf(c.code_point);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
    i += c.length;
  }
  return bytes;
}

// A search given up on the user's word.
constexpr int64_t kStopped = -2;
// Lines between two looks at whether to stop.
constexpr int64_t kLinesBetweenLooks = 4096;

using StopAsked = std::function<bool()>;

// While a search or a walk to the end runs: a read that waits for
// standard input's data asks `stop` too.
class StopWhileWaiting {
 public:
  StopWhileWaiting(RowSource& rows, const StopAsked& stop) : rows_(rows) {
    rows_.set_stop(stop ? &stop : nullptr);
  }
  ~StopWhileWaiting() { rows_.set_stop(nullptr); }
  StopWhileWaiting(const StopWhileWaiting&) = delete;
  StopWhileWaiting& operator=(const StopWhileWaiting&) = delete;

 private:
  RowSource& rows_;
};

// The next row as shown: a line drawn by the marked format's rules, or a
// stream file's row as it was drawn.
bool NextShown(RowSource& rows, ColourTable table, WideRow& row) {
  if (auto* drawn = dynamic_cast<CellRows*>(&rows)) {
    const RowCells* cells = drawn->NextCells();
    if (cells == nullptr) return false;
    std::copy(cells->ch, cells->ch + kColumns, row.ch);
    std::copy(cells->attr, cells->attr + kColumns, row.attr);
    row.width = kColumns;
    return true;
  }
  std::span<const uint8_t> line;
  if (!rows.Next(line)) return false;
  DrawWideLinePlainly(line, table, row);
  return true;
}

// The first row in [from, to) holding the pattern, from the start (or the
// last one, back), and its column; kStopped when stopped.
int64_t Scan(RowSource& rows, int64_t from, int64_t to, bool last, const std::string& pattern,
             ColourTable table, int* column, const StopAsked& stop) {
  WideRow row;
  int64_t found = -1;
  rows.Seek(from);
  const StopWhileWaiting waiting(rows, stop);
  while (rows.at() < to && NextShown(rows, table, row)) {
    if (rows.at() % kLinesBetweenLooks == 0 && stop && stop()) return kStopped;
    const int c = FindInRow(row, pattern);
    if (c >= 0) {
      found = rows.at() - 1;
      *column = c;
      if (!last) break;
    }
  }
  return rows.stopped() ? kStopped : found;
}

int64_t Back(RowSource& rows, int64_t from, int64_t down_to, const std::string& pattern,
             ColourTable table, int* column, const StopAsked& stop) {
  for (int64_t end = from + 1; end > down_to;) {
    const int64_t start = std::max(down_to, end - kBackChunk);
    const int64_t found = Scan(rows, start, end, true, pattern, table, column, stop);
    if (found >= 0 || found == kStopped) return found;
    if (stop && stop()) return kStopped;
    end = start;
  }
  return -1;
}

// Reads to the end of the rows, to know how many there are; false when
// stopped first.
bool SeekEnd(RowSource& rows, const StopAsked& stop) {
  const StopWhileWaiting waiting(rows, stop);
  while (!rows.count()) {
    rows.Seek(rows.at() + kLinesBetweenLooks * 16);
    if (rows.stopped() || (!rows.count() && stop && stop())) return false;
  }
  return true;
}

int64_t Find(RowSource& rows, int64_t from, Direction direction, const std::string& pattern,
             ColourTable table, bool* wrapped, int* column, const StopAsked& stop) {
  *wrapped = false;
  const int64_t first = rows.first_kept();
  from = std::max(from, first);
  if (direction == Direction::kForward) {
    int64_t found = Scan(rows, from, INT64_MAX, false, pattern, table, column, stop);
    if (found >= 0 || found == kStopped) return found;
    *wrapped = true;
    return Scan(rows, rows.first_kept(), from, false, pattern, table, column, stop);
  }
  int64_t found = Back(rows, from, first, pattern, table, column, stop);
  if (found >= 0 || found == kStopped) return found;
  *wrapped = true;
  if (!SeekEnd(rows, stop)) return kStopped;
  const int64_t last = rows.count().value_or(0) - 1;
  return Back(rows, last, std::max(from + 1, rows.first_kept()), pattern, table, column, stop);
}

// Writes `text` (cells) into the row from `column` on, as far as it goes.
void Put(Page& page, int row, int column, std::string_view text, uint8_t attr) {
  Cell* cells = page.Row(row);
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < page.columns; ++i) {
    cells[column + static_cast<int>(i)] = Cell{static_cast<uint8_t>(text[i]), attr};
  }
}

// The lines the window shows below its notice, if any.
int TextRows(WindowCells window, const RowSource& rows) {
  return std::max(1, window.rows - 1 - (rows.first_kept() > 0 ? 1 : 0));
}

// The top row within the file: the last window's worth once the end is
// known.
int64_t Clamp(int64_t top, const RowSource& rows, int text_rows) {
  if (rows.count()) top = std::min(top, *rows.count() - text_rows);
  return std::max(top, rows.first_kept());
}

}  // namespace

int64_t FindRow(RowSource& rows, int64_t from, Direction direction, const std::string& pattern,
                ColourTable table, bool* wrapped) {
  int column = 0;
  return Find(rows, from, direction, pattern, table, wrapped, &column, nullptr);
}

namespace {

// Text from outside (a name, a typed pattern) as the run shows it, in the
// bytes of `shown`, the page the view is painted in: a character the run's
// page shows as itself is the byte `shown` has for it, else `shown`'s ■.
std::string CellsInPage(std::string_view text, const CodePage& shown) {
  std::string cells = ScreenName(text);
  const CodePage& names = NamesCodePage();
  if (&names == &shown) return cells;
  for (char& cell : cells) {
    const auto b = static_cast<uint8_t>(cell);
    if (b < 128) continue;  // the same on every page
    const std::optional<char32_t> c = names.Char(b);
    const std::optional<uint8_t> in_shown = c ? shown.ByteOf(*c) : std::nullopt;
    cell = static_cast<char>(in_shown.value_or(shown.ReplacementByte()));
  }
  return cells;
}

}  // namespace

void MakePage(Page& page, WindowCells window, RowSource& rows, int64_t top, int pan,
              std::string_view name, std::string_view message, ColourTable table,
              const CodePage& file_page) {
  page.Reset(std::max(window.columns, 1), std::max(window.rows, 1), kBlankAttr);
  int row = 0;
  if (rows.first_kept() > 0 && page.rows > 1) {
    std::fill(page.Row(0), page.Row(0) + page.columns, Cell{' ', kStatusAttr});
    Put(page, 0, 0, "earlier rows of standard input are gone: the last 64 MiB of it are kept",
        kStatusAttr);
    row = 1;
  }
  const int text_rows = TextRows(window, rows);
  WideRow wide;
  rows.Seek(top);
  int64_t shown = 0;
  for (; row < page.rows - 1; ++row) {
    if (shown == text_rows || !NextShown(rows, table, wide)) break;
    ++shown;
    Cell* cells = page.Row(row);
    for (int c = 0; c < page.columns && pan + static_cast<size_t>(c) < wide.width; ++c) {
      cells[c] = Cell{wide.ch[pan + c], wide.attr[pan + c]};
    }
  }
  // The status line.
  const int status = page.rows - 1;
  std::fill(page.Row(status), page.Row(status) + page.columns, Cell{' ', kStatusAttr});
  std::string where = "  rows ";
  where += shown == 0 ? "0" : std::to_string(top + 1) + "-" + std::to_string(top + shown);
  if (rows.count()) where += " of " + std::to_string(*rows.count());
  if (pan > 0) where += "  from column " + std::to_string(pan + 1);
  if (!message.empty()) where += "  " + std::string(message);
  const StatusLine line = FitStatus(CellsInPage(name, file_page), where, page.columns);
  Put(page, status, 0, line.text, kStatusAttr);
  if (!line.keys.empty()) {
    Put(page, status, page.columns - static_cast<int>(line.keys.size()), line.keys, kStatusAttr);
  }
  page.cursor_row = status;
  page.cursor_column = std::min(static_cast<int>(line.text.size()), page.columns - 1);
}

StatusLine FitStatus(const std::string& name, const std::string& where, int columns) {
  const size_t width = static_cast<size_t>(std::max(columns, 0));
  // The text, a blank at least, then the keys at the right.
  auto fits = [&](size_t name_size, std::string_view keys) {
    return name_size + where.size() + 1 + keys.size() <= width;
  };
  for (std::string_view keys : {kKeys, kShortKeys}) {
    if (fits(name.size(), keys)) return {name + where, std::string(keys)};
  }
  // The name cut from its start, its end kept (the file's own name); the
  // keys left out only where not even that leaves room for them.
  const size_t fixed = where.size() + 1 + kShortKeys.size();
  const bool keys = width >= fixed + kShortestName;
  const size_t keep = keys ? width - fixed : width > where.size() ? width - where.size() : 0;
  std::string cut = name;
  if (cut.size() > keep) {
    cut = keep > 3 ? "..." + name.substr(name.size() - (keep - 3)) : name.substr(name.size() - keep);
  }
  return {cut + where, keys ? std::string(kShortKeys) : std::string()};
}

namespace {

struct Pressed {
  uint8_t code;
  uint8_t scan;
};

Pressed ReadKey(Console& console) {
  const uint8_t code = console.ReadKeystroke();
  return {code, code == 0 ? console.ReadKeystroke() : uint8_t{0}};
}

// Typed text (UTF-8) as cells of `shown`: ASCII as itself, each other
// character the page's byte for it, else the page's ■.
std::string TypedCells(std::string_view typed, const CodePage& shown) {
  std::string cells;
  const auto* at = reinterpret_cast<const uint8_t*>(typed.data());
  for (size_t i = 0; i < typed.size();) {
    const Utf8Char c = DecodeUtf8(at + i, typed.size() - i);
    uint8_t byte = shown.ReplacementByte();
    if (c.kind == Utf8Char::kChar) {
      if (c.code_point < 0x80) {
        byte = static_cast<uint8_t>(c.code_point);
      } else if (const std::optional<uint8_t> given = shown.ByteOf(c.code_point)) {
        byte = *given;
      }
    }
    cells += static_cast<char>(byte);
    i += c.kind == Utf8Char::kChar ? c.length : 1;
  }
  return cells;
}

// The pattern typed after '/' on the status row, in UTF-8 (a byte of a
// terminal that sends no UTF-8 as the names' page has it); nothing for
// ESC.
std::optional<std::string> ReadPattern(Console& console, Page& page, const CodePage& shown) {
  std::string typed;
  for (;;) {
    const int status = page.rows - 1;
    std::fill(page.Row(status), page.Row(status) + page.columns, Cell{' ', kStatusAttr});
    const std::string line = "/" + TypedCells(typed, shown);
    Put(page, status, 0, line, kStatusAttr);
    page.cursor_row = status;
    page.cursor_column = std::min(static_cast<int>(line.size()), page.columns - 1);
    std::string text;
    const Pressed key = {console.ReadKeystroke(&text), 0};
    if (key.code == 0) {
      console.ReadKeystroke();  // an extended key's scan code
      continue;
    }
    if (key.code == kEscKey) return std::nullopt;
    if (key.code == 13) return typed;
    if (!text.empty()) {
      typed += text;
    } else if (key.code == 8 || key.code == 127) {
      // A whole character: its continuation bytes too.
      while (!typed.empty() && (static_cast<uint8_t>(typed.back()) & 0xC0) == 0x80)
        typed.pop_back();
      if (!typed.empty()) typed.pop_back();
    } else if (key.code >= 128) {
      typed += NamesCodePage().TextGlyph(key.code);
    } else if (key.code >= 32) {
      typed += static_cast<char>(key.code);
    }
  }
}

enum class Leave { kNext, kEnd };

// One file's view: where it stands and what each key does to it.
class View {
 public:
  View(Console& console, RowSource& rows, ColourTable table, std::string& pattern,
       const CodePage& shown)
      : console_(console),
        rows_(rows),
        table_(table),
        pattern_(pattern),
        shown_(shown),
        top_(rows.first_kept()) {}

  Leave Run(std::string_view name) {
    Page page;
    console_.ShowPage(&page);
    for (;;) {
      window_ = console_.Window();
      text_rows_ = TextRows(window_, rows_);
      top_ = Clamp(top_, rows_, text_rows_);
      MakePage(page, window_, rows_, top_, pan_, name, message_, table_, shown_);
      message_.clear();
      const Pressed key = ReadKey(console_);
      if (key.code == 0) {
        Move(key.scan);  // scan::kWindowChanged among the rest: laid out again
        continue;
      }
      switch (key.code) {
        case 'q':
        case 'Q':
        case kEscKey:
          return Leave::kEnd;
        case 13:
          return Leave::kNext;
        case ' ':
          if (AtEnd()) return Leave::kNext;
          top_ += text_rows_;
          break;
        case '/': {
          std::optional<std::string> typed = ReadPattern(console_, page, shown_);
          if (typed && !typed->empty()) {
            pattern_ = *typed;
            Search(top_, Direction::kForward);
          }
          break;
        }
        case 'n':
          if (!pattern_.empty()) Search(top_ + 1, Direction::kForward);
          break;
        case 'N':
          if (!pattern_.empty()) Search(top_ - 1, Direction::kBack);
          break;
        default:
          break;
      }
    }
  }

 private:
  // Whether the last row is in view.
  bool AtEnd() const { return rows_.count() && top_ + text_rows_ >= *rows_.count(); }

  void Move(uint8_t scan_code) {
    switch (scan_code) {
      case scan::kUp:
        --top_;
        break;
      case scan::kDown:
        ++top_;
        break;
      case scan::kPgUp:
        top_ -= text_rows_;
        break;
      case scan::kPgDn:
        top_ += text_rows_;
        break;
      case scan::kHome:
        top_ = rows_.first_kept();
        break;
      case scan::kEnd:
        // Read to the end, to know it: ESC or Ctrl-C stops there. The last
        // window's worth is laid out by Clamp, in the rows left once the
        // reading may have put the notice of rows gone at the top.
        if (SeekEnd(rows_, Stop())) top_ = *rows_.count();
        break;
      case scan::kLeft:
        pan_ = std::max(0, pan_ - kPanStep);
        break;
      case scan::kRight:
        if (pan_ + kPanStep < static_cast<int>(WideRow::kColumns)) pan_ += kPanStep;
        break;
      default:
        break;
    }
  }

  void Search(int64_t from, Direction direction) {
    bool wrapped = false;
    int column = 0;
    const std::optional<std::string> cells = PatternInPage(pattern_, shown_);
    const int64_t found =
        cells ? Find(rows_, from, direction, *cells, table_, &wrapped, &column, Stop()) : -1;
    if (found == kStopped) {
      message_ = "search stopped";
      return;
    }
    if (found < 0) {
      message_ = "Pattern not found";
      return;
    }
    if (wrapped) message_ = "search wrapped";
    top_ = found;
    // The match in view: panned to the stretch of 40 columns it starts in.
    if (column < pan_ || column >= pan_ + window_.columns) pan_ = column / kPanStep * kPanStep;
  }

  StopAsked Stop() {
    return [this] { return console_.StopAsked(); };
  }

  Console& console_;
  RowSource& rows_;
  const ColourTable table_;
  std::string& pattern_;  // the last search, kept from file to file
  const CodePage& shown_;  // the file's code page, the page's
  int64_t top_;
  int pan_ = 0;
  std::string message_;
  WindowCells window_;
  int text_rows_ = 1;
};

}  // namespace

void RunWholeView(Console& console, const std::vector<std::string>& paths,
                  const std::vector<std::string>& names,
                  const std::vector<std::shared_ptr<const archives::EntryRef>>& entries,
                  ColourTable table, const FormatOptions& formats) {
  // The page goes with the view: the console forgets it on every way out.
  struct Forget {
    Console& console;
    ~Forget() { console.ShowPage(nullptr); }
  } forget{console};
  std::string pattern;
  for (size_t i = 0; i < paths.size(); ++i) {
    try {
      std::unique_ptr<RowSource> rows;
      const FileName file(paths[i], entries[i]);
      const FileLook look = ChooseLookNamed(formats, file);
      console.SetLook(*look.code_page, look.ice);
      KeepShownLook(look);
      if (look.format != Format::kMarked) {
        auto drawn = std::make_unique<CellRows>(look, file, table);
        console.SetLook(*look.code_page, drawn->ice());
        rows = std::move(drawn);
      } else if (look.utf8_page) {
        // Read again from the start for an earlier line, on the same page.
        rows = std::make_unique<SourceRows>(
            [file, look] { return LookedSource(OpenNamedSource(file), look); },
            [file](const DataFault& fault) { KeepFaultLine(file.path, fault); });
      } else if (entries[i]) {
        rows = std::make_unique<SourceRows>(
            [file] { return OpenEntrySource(file); },
            [file](const DataFault& fault) { KeepFaultLine(file.path, fault); }, look.text_end);
      } else if (paths[i].empty()) {
        rows = std::make_unique<InputRows>();
      } else {
        rows = std::make_unique<FileRows>(paths[i]);
      }
      if (View(console, *rows, table, pattern, *look.code_page).Run(names[i]) == Leave::kEnd) {
        return;
      }
    } catch (FailureStop& stop) {
      if (paths[i].empty()) {
        stop.standard_input = true;
      } else if (stop.path.empty()) {
        stop.path = paths[i];
      }
      throw;
    }
  }
}

int RunWholeViewer(Console& console, const std::vector<std::string>& args,
                   std::vector<std::string>* unshown, const FormatOptions& formats) {
  const Settings settings = LoadSettings(console);
  std::vector<std::string> lines;
  const std::vector<NamedFile> named = FilesToDraw(args, lines);
  if (unshown != nullptr) *unshown = lines;
  if (named.empty()) return kNothingShownStatus;
  std::vector<std::string> paths, names;
  std::vector<std::shared_ptr<const archives::EntryRef>> entries;
  for (const NamedFile& file : named) {
    paths.push_back(file.path);
    entries.push_back(file.entry);
    names.push_back(file.path.empty() ? "standard input" : file.name);
  }
  RunWholeView(console, paths, names, entries, ChosenTable(settings), formats);
  return AnyEntryFailed() ? kNothingShownStatus : 0;
}

}  // namespace mview

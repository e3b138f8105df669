// Where a marked file's text ends, as its look found it from its SAUCE
// record (FileLook::text_end), handed to every way of drawing it: the
// record is then not read again, and the text ends there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/row_text.h"
#include "console/tall_screen.h"
#include "tests/support/counted_end_source.h"
#include "tests/support/temp_dir.h"
#include "viewer/archive_entries.h"
#include "viewer/display.h"
#include "viewer/row_source.h"
#include "viewer/settings.h"
#include "viewer/whole_lines.h"

namespace mview {
namespace {

using Lines = std::vector<std::string>;

// "one", "two", then the record's 26 and the record itself.
std::string FileWithRecord() {
  std::string record = "SAUCE00" + std::string(121, '\0');
  record[90] = 1;  // character data
  return "one\r\ntwo\x1a" + record;
}

ColourTable Table() {
  static const Settings settings = DefaultSettings();
  return ChosenTable(settings);
}

// The rows of a tall screen as text, up to the last that is not blank.
class TextRows final : public RowSink {
 public:
  void TakeRow(const RowCells& row) override {
    std::string text(reinterpret_cast<const char*>(row.ch), kColumns);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  Lines Drawn() const {
    Lines drawn = rows;
    while (!drawn.empty() && drawn.back().empty()) drawn.pop_back();
    return drawn;
  }
  Lines rows;
};

Lines OnTallScreen(const std::function<void(TallScreen&)>& draw) {
  TextRows rows;
  TallScreen screen(rows, 15);
  draw(screen);
  screen.Finish();
  return rows.Drawn();
}

// The lines a writer writes, read back from a file of its own.
Lines Written(const std::function<void(WholeLineWriter&)>& write) {
  ScopedTempDir dir(false);
  const std::string path = dir.Write("out", "");
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  WholeLineWriter writer(fd, false, ColourMode::kSixteen);
  write(writer);
  writer.Flush();
  close(fd);
  std::string text;
  char buffer[256];
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(in);
  Lines lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

Lines RowsOf(SourceRows& rows) {
  Lines lines;
  std::span<const uint8_t> line;
  while (rows.Next(line)) lines.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
  return lines;
}

// Each way of drawing a source (an archive's entry): given the text's end,
// it reads the source only from its start, and the text ends there; not
// given it, it looks for the record itself. The whole view's rows of an
// entry are read again from the start to go back, the end taken each time.
TEST(TextEnd, EveryDrawingOfASourceTakesItAndReadsNoRecordAgain) {
  using Draw = std::function<Lines(std::unique_ptr<ByteSource>, std::optional<uint64_t>)>;
  const std::vector<std::pair<const char*, Draw>> draws = {
      {"tall screen",
       [](std::unique_ptr<ByteSource> s, std::optional<uint64_t> end) {
         return OnTallScreen([&](TallScreen& screen) {
           ViewWholeSource(screen, std::move(s), Table(), end);
         });
       }},
      {"lines of text",
       [](std::unique_ptr<ByteSource> s, std::optional<uint64_t> end) {
         return Written([&](WholeLineWriter& writer) {
           WriteWholeSourceLines(writer, std::move(s), Table(), INT64_MAX, end);
         });
       }},
  };
  for (const std::optional<uint64_t> end : {std::optional<uint64_t>(), std::optional<uint64_t>(6)}) {
    const Lines want = end ? Lines{"one", "t"} : Lines{"one", "two"};
    for (const auto& [name, draw] : draws) {
      int reads_at = 0;
      EXPECT_EQ(draw(std::make_unique<CountedEndSource>(FileWithRecord(), &reads_at), end), want)
          << name;
      EXPECT_EQ(reads_at > 0, !end) << name;
    }
    int reads_at = 0;
    SourceRows rows(
        [&] { return std::make_unique<CountedEndSource>(FileWithRecord(), &reads_at); }, {},
        end);
    EXPECT_EQ(RowsOf(rows), want);
    rows.Seek(0);  // opened again
    EXPECT_EQ(RowsOf(rows), want);
    EXPECT_EQ(reads_at > 0, !end);
  }
}

// A named file: the end given is where its text ends, its record unread
// (a text end short of the record's shows it); none: the file's own.
TEST(TextEnd, EveryDrawingOfANamedFileTakesIt) {
  ScopedTempDir dir(false);
  const FileName file(dir.Write("f.txt", FileWithRecord()));
  for (const std::optional<uint64_t> end : {std::optional<uint64_t>(), std::optional<uint64_t>(6)}) {
    const Lines want = end ? Lines{"one", "t"} : Lines{"one", "two"};
    EXPECT_EQ(OnTallScreen([&](TallScreen& screen) { ViewWholeNamed(screen, file, Table(), end); }),
              want);
    EXPECT_EQ(Written([&](WholeLineWriter& writer) {
                WriteWholeNamed(writer, file, Table(), INT64_MAX, end);
              }),
              want);
  }
}

}  // namespace
}  // namespace mview

#include "files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/counted_end_source.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

constexpr Location kHere{0x00AA, 0x0001};

std::vector<std::string> Lines(const std::string& content, size_t max = 255) {
  ScopedTempDir dir;
  dir.Write("f", content);
  TextFile file(255);
  file.Open("f", kHere);
  std::vector<std::string> lines;
  std::vector<uint8_t> buffer(max);
  while (!file.AtEnd(kHere)) {
    size_t n = file.ReadLine(buffer.data(), max, kHere);
    lines.emplace_back(reinterpret_cast<const char*>(buffer.data()), n);
    if (lines.size() > 100000) break;
  }
  file.Close(kHere);
  return lines;
}

using V = std::vector<std::string>;

// The same file read many lines at a time, with where each line's bytes of
// the first set (3, 7 and 8) and of the second (3) lie checked against its
// bytes.
std::vector<std::string> LinesAtOnce(const std::string& content, size_t max = 255) {
  ScopedTempDir dir;
  dir.Write("f", content);
  TextFile file(max, ByteSet(3, 7, 8), ByteSet(3));
  file.Open("f", kHere);
  std::vector<std::string> lines;
  size_t empty_reads = 0;  // a line longer than the rest of a read gives none for now
  while (!file.AtEnd(kHere) && lines.size() <= 100000) {
    std::span<const TextLine> read = file.ReadLines(kHere);
    if (read.empty()) {
      EXPECT_LT(++empty_reads, 1000u);
      continue;
    }
    EXPECT_LE(read.size(), TextFile::kMaxLinesAtOnce);
    for (const TextLine& line : read) {
      std::string text(reinterpret_cast<const char*>(line.bytes()), line.size());
      // What the marks must say from each place on, found back from the
      // line's end so that a line as long as the buffer takes linear time.
      const size_t n = text.size();
      std::vector<size_t> next_mark(n + 1, n), marks(n + 1, 0), flags(n + 1, 0);
      for (size_t i = n; i-- > 0;) {
        const char b = text[i];
        const bool first = b == 3 || b == 7 || b == 8;
        next_mark[i] = first ? i : next_mark[i + 1];
        marks[i] = marks[i + 1] + (first ? 1 : 0);
        flags[i] = flags[i + 1] + (b == 3 ? 1 : 0);
      }
      for (size_t from = 0; from <= n; ++from) {
        EXPECT_EQ(line.first().Next(from), next_mark[from]);
        EXPECT_EQ(line.first().Count(from), marks[from]);
        EXPECT_EQ(line.second().Count(from), flags[from]);
      }
      lines.push_back(std::move(text));
    }
  }
  file.Close(kHere);
  return lines;
}

TEST(TextFileTest, LinesEndAtCrCrLfOrLf) {
  struct Case {
    std::string content;
    V lines;
  };
  const Case kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {"ab\x1a"
       "cd\r\nef",
       {"ab"}},  // 26 ends the file
      {"\x1a"
       "abc",
       {}},
      {"a\r\n\x1a", {"a"}},
      {std::string("a\0b", 3), {std::string("a\0b", 3)}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Lines(c.content), c.lines) << testing::PrintToString(c.content);
    EXPECT_EQ(LinesAtOnce(c.content), c.lines) << testing::PrintToString(c.content);
  }
}

// Random files of short and long lines, marks and line ends, some larger
// than the buffer and some of more lines than are read at once: reading
// many lines at once gives the lines that reading one at a time gives.
TEST(TextFileTest, ManyLinesAtOnceAreTheLinesOneAtATime) {
  std::mt19937 random(11);
  const char kBytes[] = {'a', 'b', 3, 7, 8, 10, 13, 13, 0, 9, 26};
  for (int trial = 0; trial < 40; ++trial) {
    size_t size = random() % 3 == 0 ? 70000 + random() % 70000 : random() % 3000;
    int line_end_one_in = trial % 4 == 0 ? 400 : 20;
    std::string content;
    while (content.size() < size) {
      char b = random() % line_end_one_in == 0 ? kBytes[5 + random() % 4]
                                               : kBytes[random() % sizeof kBytes];
      if (b == 26 && random() % 100 != 0) b = 'z';
      content += b;
    }
    ASSERT_EQ(LinesAtOnce(content), Lines(content)) << "trial " << trial;
  }
}

// Stretches of lines taken ahead and passed over, between lines read one
// at a time, give the lines of the file: each stretch ends at a line end,
// stops before a line too long to keep whole and before a byte 26, and
// marks the LF of each CR LF.
// The unread bytes taken in random amounts, between lines read one at a
// time: their marks are their bytes', they stop at a byte 26, and the lines
// they hold, split at their marks, are the file's.
TEST(TextFileTest, UnreadBytesCarryTheirMarksAndTheFilesLines) {
  std::mt19937 random(13);
  for (int trial = 0; trial < 60; ++trial) {
    std::string content;
    const size_t size = trial % 4 == 0 ? 70000 + random() % 140000 : random() % 4000;
    const int longest = trial % 3 == 0 ? 400 : 30;
    while (content.size() < size) {
      content += std::string(random() % longest, 'a');
      if (random() % 7 == 0) content += "\x03\x02\x07";
      const char* kEnds[] = {"\n", "\r", "\r\n", "\n\r"};
      content += kEnds[random() % 4];
      if (random() % 500 == 0) content += '\x1a';
    }
    ScopedTempDir dir;
    dir.Write("f", content);
    TextFile file(255, ByteSet(3, 7, 8), ByteSet(3, 2));
    file.Open("f", kHere);
    V lines;
    std::string line;     // of the unread bytes taken, not ended yet
    bool cr_last = false;  // the last byte taken was a CR
    while (!file.AtEnd(kHere) && lines.size() <= 200000) {
      if (line.empty() && random() % 4 == 0) {
        for (const TextLine& l : file.ReadLines(kHere, 1)) {
          lines.emplace_back(reinterpret_cast<const char*>(l.bytes()), l.size());
        }
        continue;
      }
      const UnreadBytes run = file.Unread();
      ASSERT_LT(run.begin(), run.end());
      const uint8_t* base = run.base();
      const size_t to = run.begin() + 1 + random() % (run.end() - run.begin());
      for (size_t i = run.begin(); i < to; ++i) {
        auto bit = [&](uint64_t word) { return (word >> (i % 64) & 1) != 0; };
        ASSERT_EQ(bit(run.Breaks(i / 64)), base[i] == '\r' || base[i] == '\n') << i;
        ASSERT_EQ(bit(run.First(i / 64)), base[i] == 3 || base[i] == 7 || base[i] == 8) << i;
        ASSERT_EQ(bit(run.Second(i / 64)), base[i] == 3 || base[i] == 2) << i;
        ASSERT_NE(base[i], 0x1a);
        const bool lf_of_crlf = base[i] == '\n' && (i > 0 ? base[i - 1] == '\r' : cr_last);
        if (i > 0) {
          ASSERT_EQ(bit(run.LfOfCrLf(i / 64)), lf_of_crlf) << i;
        }
        cr_last = base[i] == '\r';
        if (lf_of_crlf) continue;
        if (base[i] == '\r' || base[i] == '\n') {
          lines.push_back(line.substr(0, 255));
          line.clear();
        } else {
          line += static_cast<char>(base[i]);
        }
      }
      if (run.ends_file()) {
        ASSERT_EQ(base[run.end()], 0x1a);
      }
      file.Consume(to);  // between a CR and its LF, the LF goes with the CR
    }
    if (!line.empty()) lines.push_back(line.substr(0, 255));
    file.Close(kHere);
    ASSERT_EQ(lines, Lines(content)) << "trial " << trial;
  }
}

TEST(TextFileTest, LongLinesKeepTheirFirstBytes) {
  std::string content = std::string(300, 'x') + "\r\nnext";
  EXPECT_EQ(Lines(content), (V{std::string(255, 'x'), "next"}));
  EXPECT_EQ(Lines("abcdef\x1agh", 3), (V{"abc"}));
}

TEST(TextFileTest, LineEndsAcrossTheBufferBoundary) {
  // CR as the buffer's last byte and LF as the next buffer's first.
  std::string content(TextFile::kBufferSize - 1, 'a');
  content += "\r\nb";
  V lines = Lines(content, TextFile::kBufferSize);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), TextFile::kBufferSize - 1);
  EXPECT_EQ(lines[1], "b");
  // The same after a line that lies whole in the buffer, many lines at once.
  content = "ab\n" + std::string(TextFile::kBufferSize - 4, 'a') + "\r\nb";
  EXPECT_EQ(LinesAtOnce(content, TextFile::kBufferSize),
            (V{"ab", std::string(TextFile::kBufferSize - 4, 'a'), "b"}));
}

FailureStop StopOf(auto&& operation) {
  try {
    operation();
  } catch (const FailureStop& stop) {
    return stop;
  }
  return FailureStop(0, {0, 0});
}

TEST(TextFileTest, OpenFailuresCarryTheirNumbers) {
  ScopedTempDir dir;
  dir.Mkdir("adir");
  dir.Write("file", "x");
  TextFile file(255);
  EXPECT_EQ(StopOf([&] { file.Open("missing", kHere); }).number, 2);
  EXPECT_EQ(StopOf([&] { file.Open("nodir/x", kHere); }).number, 2);
  EXPECT_EQ(StopOf([&] { file.Open("file/x", kHere); }).number, 3);
  EXPECT_EQ(StopOf([&] { file.Open("adir", kHere); }).number, 5);
  FailureStop stop = StopOf([&] { file.Open("missing", kHere); });
  EXPECT_EQ(stop.where.routine, kHere.routine);
  EXPECT_EQ(stop.where.step, kHere.step);
}

TEST(RecordFileTest, ReadsWholeRecordsOnly) {
  ScopedTempDir dir;
  for (size_t length : {0, 1, 57, 58, 59, 200}) {
    dir.Write("r", std::string(length, 'r'));
    RecordFile file;
    file.Open("r", 58, kHere);
    file.Seek(0, kHere);
    uint8_t record[58];
    int number = StopOf([&] { file.Read(record, kHere); }).number;
    EXPECT_EQ(number, length < 58 ? 100 : 0) << length;
  }
}

TEST(RecordFileTest, ReadOnlyFileIsRead) {
  ScopedTempDir dir;
  std::string path = dir.Write("r", std::string(58, 'q'));
  chmod(path.c_str(), 0444);
  RecordFile file;
  file.Open("r", 58, kHere);
  uint8_t record[58] = {};
  file.Read(record, kHere);
  file.Close(kHere);
  EXPECT_EQ(record[57], 'q');
}


// A line longer than a read comes back to the caller after every read, so
// that a caller can look up (for a break key) while it is skipped.
TEST(TextFileTest, ALongLineReturnsToTheCallerOncePerRead) {
  ScopedTempDir dir;
  dir.Write("f", std::string(5 * TextFile::kBufferSize, 'x') + "\r\nnext\r\n");
  TextFile file(255);
  file.Open("f", kHere);
  size_t calls = 0;
  std::vector<std::string> lines;
  while (!file.AtEnd(kHere)) {
    ++calls;
    for (const TextLine& line : file.ReadLines(kHere)) {
      lines.emplace_back(reinterpret_cast<const char*>(line.bytes()), line.size());
    }
  }
  EXPECT_EQ(lines, (V{std::string(255, 'x'), "next"}));
  EXPECT_GE(calls, 5u);
}

// Standard input from a silent pipe: the reader gives nothing for now
// instead of blocking, then the data when it comes.
TEST(TextFileTest, ASilentPipeDoesNotHoldTheReader) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int saved = dup(0);
  dup2(pipe_fds[0], 0);
  TextFile file(255);
  file.OpenStandardInput(kHere);
  dup2(saved, 0);
  close(saved);
  close(pipe_fds[0]);
  EXPECT_FALSE(file.AtEnd(kHere));  // nothing yet, and no end either
  EXPECT_TRUE(file.ReadLines(kHere).empty());
  ASSERT_EQ(write(pipe_fds[1], "late\n", 5), 5);
  close(pipe_fds[1]);
  std::vector<std::string> lines;
  for (int i = 0; i < 100 && !file.AtEnd(kHere); ++i) {
    for (const TextLine& line : file.ReadLines(kHere)) {
      lines.emplace_back(reinterpret_cast<const char*>(line.bytes()), line.size());
    }
  }
  EXPECT_EQ(lines, (V{"late"}));
  EXPECT_TRUE(file.AtEnd(kHere));
  file.Close(kHere);
}

}  // namespace
}  // namespace mview

namespace mview {
namespace {

// A decoder's entry: its bytes in blocks of `block`, each after a read that
// brought nothing yet, then `last` (the end, or a failure).
class BlockSource : public ByteSource {
 public:
  BlockSource(std::string bytes, size_t block, SourceRead last)
      : bytes_(std::move(bytes)), block_(block), last_(last) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    if (at_ == bytes_.size()) {
      const SourceRead last = last_;
      last_ = SourceRead::kEnd;
      return {last, 0, last == SourceRead::kReadError ? EIO : 0};
    }
    if ((quiet_ = !quiet_)) return {SourceRead::kNotYet};
    const size_t n = std::min({size, block_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return {SourceRead::kData, n};
  }

 private:
  std::string bytes_;
  size_t block_;
  SourceRead last_;
  size_t at_ = 0;
  bool quiet_ = false;
};

// Lines and their marks from `source`, as ReadLines() hands them out.
std::vector<std::string> LinesFrom(std::unique_ptr<ByteSource> source) {
  TextFile file(255, ByteSet(3, 7, 8), ByteSet(3));
  file.Open(std::move(source));
  std::vector<std::string> lines;
  for (size_t polls = 0; !file.AtEnd(kHere) && polls < 100000; ++polls) {
    for (const TextLine& line : file.ReadLines(kHere)) {
      lines.emplace_back(reinterpret_cast<const char*>(line.bytes()), line.size());
      const std::string& text = lines.back();
      EXPECT_EQ(line.first().Count(0), static_cast<size_t>(std::count_if(
                                           text.begin(), text.end(),
                                           [](char c) { return c == 3 || c == 7 || c == 8; })))
          << text;
    }
  }
  file.Close(kHere);
  return lines;
}

// A source that hands its bytes in blocks, with silences between, gives the
// lines the same bytes give from a named file: CR LF cut between blocks,
// lines across blocks, a byte 26 in a late block.
TEST(TextFileTest, ASourceInBlocksGivesTheLinesOfTheSameFile) {
  std::string content;
  std::mt19937 random(7);
  const char kPieces[] = {'a', 'b', 3, '1', 7, 8, '\r', '\n', ' '};
  for (int i = 0; i < 20000; ++i) content += kPieces[random() % sizeof kPieces];
  content += "\x1A" "after the end";
  for (size_t block : {1, 2, 3, 7, 64, 1000, 300000}) {
    EXPECT_EQ(LinesFrom(std::make_unique<BlockSource>(content, block, SourceRead::kEnd)),
              LinesAtOnce(content))
        << "blocks of " << block;
  }
}

// The text's end, when the caller knows it (from the record it read to
// choose the format), is where the file ends: its end is not read again.
// Without it the file looks for its record itself.
TEST(TextFileTest, ATextEndGivenIsTakenAndTheEndNotReadAgain) {
  std::string record = "SAUCE00" + std::string(121, '\0');
  record[90] = 1;  // character data
  const std::string bytes = "one\r\ntwo\x1a" + record;
  for (const std::optional<uint64_t> end : {std::optional<uint64_t>(), std::optional<uint64_t>(6),
                                            std::optional<uint64_t>(UINT64_MAX)}) {
    int reads_at = 0;
    TextFile file(255);
    file.Open(std::make_unique<CountedEndSource>(bytes, &reads_at), end);
    std::vector<std::string> lines;
    while (!file.AtEnd(kHere)) {
      for (const TextLine& line : file.ReadLines(kHere)) {
        lines.emplace_back(reinterpret_cast<const char*>(line.bytes()), line.size());
      }
    }
    EXPECT_EQ(reads_at > 0, !end);
    EXPECT_EQ(lines, (end == 6u ? V{"one", "t"} : V{"one", "two"}));
  }
}

// A source that fails has handed out good lines before it. A failed read
// is the caller's stop at its location (the read's errno, else 100);
// damaged or encrypted data is no failure stop: the file ends there, its
// last line cut short, and Close() says which fault it was.
TEST(TextFileTest, ASourceThatFailsStopsAfterItsGoodLines) {
  const struct {
    SourceRead last;
    int number;           // of the failure stop, 0 for none
    V lines;
    int fault;            // of Close(): 0 none, 1 damaged, 2 encrypted
  } kCases[] = {{SourceRead::kDamaged, 0, {"one", "two", "thr"}, 1},
                {SourceRead::kEncrypted, 0, {"one", "two", "thr"}, 2},
                {SourceRead::kReadError, 100, {"one", "two"}, 0}};
  for (const auto& c : kCases) {
    TextFile file(255);
    file.Open(std::make_unique<BlockSource>("one\r\ntwo\r\nthr", 4, c.last));
    std::vector<std::string> lines;
    int number = 0;
    int fault = 0;
    try {
      for (int polls = 0; !file.AtEnd(kHere) && polls < 1000; ++polls) {
        for (const TextLine& line : file.ReadLines(kHere)) {
          lines.emplace_back(reinterpret_cast<const char*>(line.bytes()), line.size());
        }
      }
      EXPECT_EQ(file.fault(), c.last);
      file.Close(kHere);
    } catch (const FailureStop& stop) {
      number = stop.number;
      EXPECT_EQ(stop.where.routine, kHere.routine);
    } catch (const DataFault& data) {
      fault = data.encrypted ? 2 : 1;
    }
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace mview

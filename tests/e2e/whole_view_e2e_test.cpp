// The whole view as a user meets it: mview --whole in a terminal of three
// sizes, its rows against pipe mode's rows of the same file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

void WriteFile(const std::string& dir, const std::string& name, const std::string& content) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// 300 lines: colours, a centred title, every tenth line wider than any
// window here, with a mark near its end.
std::string LongFile() {
  std::string file;
  for (int k = 1; k <= 300; ++k) {
    const std::string n = std::to_string(k);
    if (k == 3) {
      file += "\x02Title of it\r\n";
    } else if (k % 10 == 0) {
      file += "wide " + n + " " + std::string(150, 'w') + " MARK" + n + "\r\n";
    } else {
      file += "line " + n + " \x03" + "4blue \x01\r\n";
    }
  }
  return file;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// What a window of `columns` shows of a pipe line from column `pan` on.
std::string Shown(const std::string& line, size_t columns, size_t pan) {
  // Cells are glyphs; the lines here are ASCII but for ☺ (3 bytes, 1 cell).
  std::u32string cells;
  for (size_t i = 0; i < line.size();) {
    if (static_cast<uint8_t>(line[i]) == 0xE2) {
      cells += U'\x263A';
      i += 3;
    } else {
      cells += static_cast<char32_t>(line[i++]);
    }
  }
  std::string out;
  for (size_t c = pan; c < cells.size() && c < pan + columns; ++c) {
    out += cells[c] == U'\x263A' ? std::string("\xe2\x98\xba") : std::string(1, char(cells[c]));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Each text row of the window is the pipe's line of the same number.
void ExpectRows(const PtySession& s, const std::vector<std::string>& pipe, int first, int rows,
                int columns, size_t pan = 0) {
  for (int r = 1; r < rows; ++r) {
    SCOPED_TRACE("window row " + std::to_string(r));
    const size_t line = static_cast<size_t>(first + r - 2);
    EXPECT_EQ(s.Row(r), line < pipe.size() ? Shown(pipe[line], columns, pan) : "");
  }
}

TEST(WholeViewE2e, PgDnEndSearchNextFileAndEscAgainstPipeRows) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "long.txt", LongFile());
  WriteFile(dir.path(), "next.txt", "the next file\r\n");
  const std::vector<std::string> pipe = Lines(RunAlone({"long.txt"}, dir.path()).out);
  ASSERT_EQ(pipe.size(), 300u);
  for (const auto& [columns, rows] :
       std::vector<std::pair<int, int>>{{80, 25}, {80, 24}, {120, 50}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    SessionOptions o = In(dir.path(), {"--whole", "long.txt", "next.txt"});
    o.columns = columns;
    o.rows = rows;
    PtySession s(o);
    const int text = rows - 1;
    ASSERT_TRUE(s.WaitForRow(rows, "long.txt  rows 1-" + std::to_string(text)));
    ExpectRows(s, pipe, 1, rows, columns);
    EXPECT_EQ(s.Attribute(8, 1), 31);  // "blue" in colour 4 of the built-in table

    s.Send("\x1b[6~");  // PgDn
    ASSERT_TRUE(s.WaitForRow(rows, "long.txt  rows " + std::to_string(text + 1) + "-"));
    ExpectRows(s, pipe, text + 1, rows, columns);

    s.Send("\x1b[F");  // End
    const int top = 300 - text + 1;
    ASSERT_TRUE(s.WaitForRow(rows, "long.txt  rows " + std::to_string(top) + "-300 of 300"));
    ExpectRows(s, pipe, top, rows, columns);

    // A search for a mark past the window's width: found round from the
    // start, and panned to.
    s.Send("/mark20\r");
    ASSERT_TRUE(s.WaitForText("search wrapped"));
    EXPECT_EQ(s.Row(rows).rfind("long.txt  rows 20-", 0), 0u) << s.Row(rows);
    ExpectRows(s, pipe, 20, rows, columns, columns == 80 ? 120 : 120);
    s.Send("/nowhere\r");
    ASSERT_TRUE(s.WaitForText("Pattern not found"));

    s.Send("\r");  // Enter: the next file
    ASSERT_TRUE(s.WaitForRow(rows, "next.txt  rows 1-1 of 1"));
    EXPECT_EQ(s.Row(1), "the next file");
    s.Send("\x1b");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_TRUE(s.ModesRestored());
    // The page stays, the bottom row given back for the prompt.
    EXPECT_EQ(s.Row(1), "the next file");
    EXPECT_EQ(s.Row(rows), "");
  }
}

// The other keys: a row, a window back and on, 40 columns across, the
// search repeated both ways, and Space at the end going to the next file.
TEST(WholeViewE2e, RowsWindowsPanRepeatedSearchAndSpaceAtTheEnd) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "long.txt", LongFile());
  WriteFile(dir.path(), "next.txt", "the next file\r\n");
  const std::vector<std::string> pipe = Lines(RunAlone({"long.txt"}, dir.path()).out);
  ASSERT_EQ(pipe.size(), 300u);
  PtySession s(In(dir.path(), {"--whole", "long.txt", "next.txt"}));
  // Waits for the status row of `first` and `pan`, then compares the rows.
  auto at = [&](int first, size_t pan, const std::string& status) {
    const std::string column = "from column " + std::to_string(pan + 1);
    EXPECT_TRUE(s.WaitUntil(
        [&] {
          const std::string row = s.Row(25);
          return row.rfind(status, 0) == 0 &&
                 (pan == 0 ? row.find("from column") == std::string::npos
                           : row.find(column) != std::string::npos);
        },
        5000))
        << s.Screen();
    ExpectRows(s, pipe, first, 25, 80, pan);
  };
  at(1, 0, "long.txt  rows 1-24 ");
  s.Send("\x1b[B");  // Down
  at(2, 0, "long.txt  rows 2-25 ");
  s.Send(" ");  // Space: a window on
  at(26, 0, "long.txt  rows 26-49 ");
  s.Send("\x1b[A");  // Up
  at(25, 0, "long.txt  rows 25-48 ");
  s.Send("\x1b[5~");  // PgUp
  at(1, 0, "long.txt  rows 1-24 ");
  s.Send("\x1b[C");  // Right: 40 columns across
  at(1, 40, "long.txt  rows 1-24 ");
  s.Send("\x1b[D");  // Left
  at(1, 0, "long.txt  rows 1-24 ");
  s.Send("/mark\r");
  EXPECT_TRUE(s.WaitForRow(25, "long.txt  rows 10-")) << s.Screen();
  s.Send("n");
  EXPECT_TRUE(s.WaitForRow(25, "long.txt  rows 20-")) << s.Screen();
  s.Send("n");
  EXPECT_TRUE(s.WaitForRow(25, "long.txt  rows 30-")) << s.Screen();
  s.Send("N");
  EXPECT_TRUE(s.WaitForRow(25, "long.txt  rows 20-")) << s.Screen();
  s.Send("\x1b[F");  // End, then Space there: the next file
  EXPECT_TRUE(s.WaitForRow(25, "long.txt  rows 277-300 of 300")) << s.Screen();
  s.Send(" ");
  EXPECT_TRUE(s.WaitForRow(25, "next.txt  rows 1-1 of 1")) << s.Screen();
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

// Standard input: End reads it to its end; a resize lays the page out
// again; q ends the walk.
TEST(WholeViewE2e, StandardInputToItsEnd) {
  ScopedTempDir dir(false);
  std::string input;
  for (int k = 1; k <= 100; ++k) input += "in " + std::to_string(k) + "\n";
  SessionOptions o = In(dir.path(), {"--whole", "-"});
  o.stdin_data = input;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 1-24"));
  s.Send("\x1b[F");
  ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 77-100 of 100"));
  EXPECT_EQ(s.Row(24), "in 100");
  // A new window size: the page made anew at once, in the new height.
  s.Resize(30, 100);
  ASSERT_TRUE(s.WaitForRow(30, "standard input  rows 72-100 of 100"));
  EXPECT_EQ(s.Row(29), "in 100");
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A pipe the test writes standard input into, from a thread of its own,
// while the view reads it.
class InputPipe {
 public:
  InputPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    // The view's end of the pipe closing is a failed write here, not a signal.
    old_ = signal(SIGPIPE, SIG_IGN);
  }
  ~InputPipe() {
    done_ = true;
    if (writer_.joinable()) writer_.join();
    if (fds_[1] >= 0) close(fds_[1]);
    signal(SIGPIPE, old_);
  }
  // Standard input of `o` is this pipe.
  void Give(SessionOptions& o) {
    o.stdin_fd = fds_[0];
    o.stdin_writer = fds_[1];
  }
  // Once the program runs: the test keeps only the write end.
  void Started() {
    close(fds_[0]);
    fds_[0] = -1;
  }
  // Writes what `next` gives until it gives "" (then closes the pipe when
  // `close_at_end`, else holds it open and silent) or the reader is gone.
  void Write(std::function<std::string()> next, bool close_at_end) {
    writer_ = std::thread([this, next, close_at_end] {
      for (std::string chunk; !done_ && !(chunk = next()).empty();) {
        for (size_t at = 0; at < chunk.size();) {
          const ssize_t n = write(fds_[1], chunk.data() + at, chunk.size() - at);
          if (n <= 0) return;
          at += static_cast<size_t>(n);
        }
      }
      if (close_at_end) {
        close(fds_[1]);
        fds_[1] = -1;
      }
    });
  }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> done_{false};
  std::thread writer_;
  void (*old_)(int) = SIG_DFL;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The peak of a process's resident memory, in bytes (0: not known).
size_t PeakMemory(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

// Standard input longer than the 64 MiB of its rows kept: the rows before
// them are gone, the top row says so, Home goes to the first kept, and
// memory stays near what is kept.
TEST(WholeViewE2e, StandardInputKeepsItsLast64MiBAndSaysSo) {
  ScopedTempDir dir(false);
  constexpr int kLines = 6'000'000;  // "1" to "6000000": 47 MB, 6 million rows
  InputPipe input;
  SessionOptions o = In(dir.path(), {"--whole", "-"});
  input.Give(o);
  PtySession s(o);
  input.Started();
  input.Write(
      [next = 1]() mutable {
        std::string chunk;
        for (int k = 0; k < 10000 && next <= kLines; ++k) chunk += std::to_string(next++) + "\n";
        return chunk;
      },
      true);
  ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 1-24")) << s.Screen();
  EXPECT_EQ(s.Row(1), "1");
  s.Send("\x1b[F");  // End
  const std::string notice =
      "earlier rows of standard input are gone: the last 64 MiB of it are kept";
  // The name cut from its start, so that the keys keep their room.
  ASSERT_TRUE(s.WaitForRow(25, "...input  rows 5999978-6000000 of 6000000", 60000))
      << s.Screen();
  EXPECT_EQ(s.Row(1), notice);
  EXPECT_EQ(s.Row(2), "5999978");
  EXPECT_EQ(s.Row(24), "6000000");
  // The rows kept: the longest run at the end whose bytes, with what
  // holding each row costs, come to 64 MiB at most.
  size_t kept_bytes = 0;
  int first_kept = kLines + 1;
  while (first_kept > 1 &&
         kept_bytes + std::to_string(first_kept - 1).size() + sizeof(std::string) <=
             (size_t{64} << 20)) {
    kept_bytes += std::to_string(--first_kept).size() + sizeof(std::string);
  }
  ASSERT_GT(first_kept, 4'000'000);  // kept: some 1.7 million rows
  s.Send("\x1b[H");  // Home
  const std::string first = std::to_string(first_kept);
  ASSERT_TRUE(s.WaitForRow(
      25, "...input  rows " + first + "-" + std::to_string(first_kept + 22) + " of 6000000"))
      << s.Screen();
  EXPECT_EQ(s.Row(1), notice);
  EXPECT_EQ(s.Row(2), first);
  // Up from the first kept stays there.
  s.Send("\x1b[A");
  s.WaitUntil([] { return false; }, 200);
  EXPECT_EQ(s.Row(2), first);
  // All six million rows, as strings, would be some 190 MB. (A sanitizer's
  // own memory has no such bound.)
  const size_t peak = PeakMemory(s.pid());
  EXPECT_GT(peak, 0u);
  if (!kSanitized) {
    EXPECT_LT(peak, size_t{120} << 20);
  }
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
}

// ESC and Ctrl-C stop a search that would not end: through standard
// input that keeps coming, and through one that waits, silent and open.
TEST(WholeViewE2e, EscAndCtrlCStopALongSearch) {
  ScopedTempDir dir(false);
  for (bool silent : {false, true}) {
    for (const char* key : {"\x1b", "\x03"}) {
      SCOPED_TRACE(std::string(silent ? "a silent pipe, " : "a flowing pipe, ") +
                   (key[0] == 3 ? "Ctrl-C" : "ESC"));
      InputPipe input;
      SessionOptions o = In(dir.path(), {"--whole", "-"});
      input.Give(o);
      PtySession s(o);
      input.Started();
      input.Write(
          [silent, next = 1]() mutable {
            if (silent && next > 100) return std::string();
            // Kept coming, slowly enough that no row is let go meanwhile.
            if (next > 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::string chunk;
            for (int k = 0; k < 100; ++k) chunk += "filler " + std::to_string(next++) + "\n";
            return chunk;
          },
          false);
      ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 1-24")) << s.Screen();
      s.Send("/absent\r");
      // Searching, and no end to it.
      s.WaitUntil([] { return false; }, 300);
      EXPECT_EQ(s.Screen().find("Pattern not found"), std::string::npos);
      s.Send(key);
      ASSERT_TRUE(s.WaitForText("search stopped")) << s.Screen();
      // The view goes on: a key moves it, q ends it.
      s.Send("\x1b[B");
      ASSERT_TRUE(s.WaitForRow(25, "standard input  rows 2-25")) << s.Screen();
      EXPECT_EQ(s.Row(1), "filler 2");
      s.Send("q");
      EXPECT_EQ(s.WaitExit(), 0);
    }
  }
}

// The status line names the file as every name is shown, in the run's
// code page (437 here), though the page is painted in the file's: ¢ is
// 0x9B in 437 but ø in 850, whose ¢ is 0xBD; a UTF-8 file's page has é
// at the byte the file gave it. The typed search pattern the same.
TEST(WholeViewE2e, TheStatusLineNamesTheFileAsTheRunShowsNames) {
  ScopedTempDir dir(false);
  std::string record = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20270102" +
                       std::string(4, '\0') + std::string("\x01\x00", 2) + std::string(10, '\0');
  record += std::string("IBM VGA 850") + std::string(11, '\0');
  ASSERT_EQ(record.size(), 128u);
  WriteFile(dir.path(), "\xc2\xa2.txt", "text\r\n\x1a" + record);
  WriteFile(dir.path(), "\xc3\xa9.txt", "caf\xc3\xa9\r\n");
  const struct {
    std::vector<std::string> args;
    std::string status, pattern;
  } kCases[] = {
      {{"--whole", "\xc2\xa2.txt"}, "\xc2\xa2.txt  rows 1-1 of 1", "/\xc2\xa2\xc3\xa9"},
      // The file gave é a byte; ¢ it has not met.
      {{"--whole", "--codepage", "utf-8", "\xc3\xa9.txt"}, "\xc3\xa9.txt  rows 1-1 of 1",
       "/\xe2\x96\xa0\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    PtySession s(In(dir.path(), c.args));
    ASSERT_TRUE(s.WaitForRow(25, c.status)) << s.Screen();
    s.Send("/\xc2\xa2\xc3\xa9");
    ASSERT_TRUE(s.WaitForRow(25, c.pattern)) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForRow(25, c.status)) << s.Screen();
    s.Send("q");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// The pattern is looked for in the file's code page: Я is 0x9F in 866
// (CP437 has none); é, which 866 lacks, matches nothing, though CP437's
// é is 0x82, 866's В.
TEST(WholeViewE2e, TheSearchLooksInTheFilesCodePage) {
  ScopedTempDir dir(false);
  std::string file;
  for (int k = 1; k <= 40; ++k) {
    file += k == 30 ? "\x9f\xaa\xae\xe0\xec here\r\n"  // Якорь
            : k == 12 ? "\x82 there\r\n"                // В
                      : "line " + std::to_string(k) + "\r\n";
  }
  WriteFile(dir.path(), "r.txt", file);
  PtySession s(In(dir.path(), {"--whole", "--codepage", "866", "r.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "r.txt  rows 1-24")) << s.Screen();
  EXPECT_EQ(s.Row(12), "\xd0\x92 there");
  s.Send("/\xd0\xaf\r");  // Я
  ASSERT_TRUE(s.WaitForRow(25, "r.txt  rows 30-")) << s.Screen();
  EXPECT_EQ(s.Row(1), "\xd0\xaf\xd0\xba\xd0\xbe\xd1\x80\xd1\x8c here");
  s.Send("\x1b[H");  // Home
  ASSERT_TRUE(s.WaitForRow(25, "r.txt  rows 1-24")) << s.Screen();
  s.Send("/\xc3\xa9\r");  // é
  ASSERT_TRUE(s.WaitForText("Pattern not found")) << s.Screen();
  EXPECT_EQ(s.Row(1), "line 1");
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
}  // namespace mview

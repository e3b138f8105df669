// The lines running on past row 25 (run_on.h), drawn by every processor
// form of the count, against the plain drawing.
#include "viewer/run_on.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/screen.h"
#include "files/byte_scan.h"
#include "tests/support/plain_marks.h"
#include "viewer/display.h"
#include "viewer/display_test_support.h"
#include "viewer/mark_scanner.h"
#include "viewer/markup.h"

namespace mview {
namespace {

// The scanner's rule for a plain word, which the count takes words apart
// by: on words of every mark after a word of every mark, whatever reaches
// across them, it leaves out the bytes ScanWord() finds not drawn, or says
// the word is not plain where ScanWord() finds a bell, a backspace or an
// escape whose code character is an escape. Lines are short, so none is
// cut at its 255th byte.
TEST(DisplayTest, ThePlainWordRuleIsTheScannersWhereItHolds) {
  std::mt19937 random(41);
  const uint8_t kBytes[] = {'a', 'b', 3, 3, 2, 2, 7, 8, '\r', '\n'};
  int plain = 0, not_plain = 0;
  for (int trial = 0; trial < 100000; ++trial) {
    std::vector<uint8_t> bytes(128 + kMarkBlock + 64, 'z');
    const unsigned marks_in_16 = 1 + random() % 15;
    for (size_t i = 0; i < 128; ++i) {
      bytes[i] = random() % 16 < marks_in_16 ? kBytes[random() % std::size(kBytes)] : 'x';
      if (i % 40 == 39) bytes[i] = '\n';
    }
    uint64_t breaks[3] = {}, first[3] = {}, second[3] = {}, lf_of_crlf[3] = {};
    MarkPlainly(bytes.data(), 128, ByteSet('\r', '\n'), breaks);
    MarkPlainly(bytes.data(), 128, kRunEnds, first);
    MarkPlainly(bytes.data(), 128, kEscapesAndCentres, second);
    for (size_t i = 1; i < 128; ++i) {
      if (bytes[i - 1] == '\r' && bytes[i] == '\n') lf_of_crlf[i / 64] |= uint64_t{1} << (i % 64);
    }
    ScanCarry carry;
    ScanWord({bytes.data(), ~uint64_t{0}, breaks[0], lf_of_crlf[0], first[0], second[0]}, carry);
    const PlainWordBits<uint64_t> rule = NotDrawnIfPlain<uint64_t>(
        breaks[1], lf_of_crlf[1], first[1], second[1], uint64_t{carry.start_next},
        uint64_t{carry.code_next});
    const WordMasks m = ScanWord(
        {bytes.data() + 64, ~uint64_t{0}, breaks[1], lf_of_crlf[1], first[1], second[1]}, carry);
    // A code character of the first set: an escape, a bell or a backspace.
    const bool scan_plain = (m.bells | m.backspaces | (m.codes & first[1])) == 0;
    if (rule.not_plain == 0) {
      ++plain;
      ASSERT_EQ(~rule.not_drawn, m.drawn) << BytesDiagram(bytes.data() + 64, ~uint64_t{0})
                                          << MaskDiagram("rule's", ~rule.not_drawn);
    } else {
      ++not_plain;
    }
    ASSERT_EQ(rule.not_plain == 0, scan_plain) << BytesDiagram(bytes.data() + 64, ~uint64_t{0});
  }
  EXPECT_GT(plain, 1000);
  EXPECT_GT(not_plain, 1000);
}

// Lines running on past row 25 from (1, 1), where 25 empty lines leave the
// cursor: a line of `first` characters, then lines of `width` that together
// hold 1998, each character told apart from its neighbours. When the first
// line ends in column 1, its last character stays at (1, 1), and a pass-over
// that takes 1998 characters for enough to hide a cell loses it. The empty
// lines are as many CR LF as put the 1998 characters at the start of a word
// of the file, where a pass-over by words may stop.
// Lines running on of drawn characters and backspaces in every proportion,
// some long enough that whole words are passed over: the cursor's place
// after each word, counted for the pass-over, is where the characters one
// at a time leave it, whether it stays within its row, stops at the row's
// start or goes on to the next.
TEST(DisplayTest, BackspacesRunningOnMoveTheCursorAsPlainlyDrawn) {
  std::mt19937 random(23);
  for (int trial = 0; trial < 80; ++trial) {
    // Ending while lines run on, so that their count is what shows.
    std::string content;
    const unsigned lines = 256 * (trial % 2) + 25 + 40 + random() % 190;
    for (unsigned line = 0; line < lines; ++line) {
      const unsigned length = random() % (trial % 3 == 0 ? 40 : 220);
      const unsigned backspaces_in_8 = random() % 9;  // none to all
      for (unsigned i = 0; i < length; ++i) {
        content += random() % 8 < backspaces_in_8 ? '\b' : static_cast<char>('a' + random() % 26);
      }
      content += random() % 2 == 0 ? "\r\n" : "\n";
    }
    for (Draw draw : FastForms()) {
      ASSERT_TRUE(SameScreen(Show(content, true, draw), Show(content, true, ViewFilePlainly)))
          << "trial " << trial;
    }
  }
}

TEST(DisplayTest, RunningOnKeepsEveryCellThatCanShow) {
  for (int width : {74, 54, 37}) {
    for (int first : {1, 2, 40, 79, 80, 81, 82, 160, 161, 162, 241}) {
      const size_t aligned = (64 - (25 + static_cast<size_t>(first) + 2) % 64) % 64;
      const size_t crlf = aligned <= 25 ? aligned : 0;
      std::string content;
      for (size_t i = 0; i < 25; ++i) content += i < crlf ? "\r\n" : "\n";
      int written = 0;
      auto line = [&](int n) {
        for (int i = 0; i < n; ++i) content += static_cast<char>('a' + (written++) % 23);
        content += "\r\n";
      };
      line(first);
      for (int i = 0; i < 1998 / width; ++i) line(width);
      ASSERT_TRUE(SameScreen(Show(content), Show(content, true, ViewFilePlainly)))
          << "a line of " << first << ", then lines of " << width;
    }
  }
}

// Lines running on that hold nothing but text, escapes, centre marks and
// line ends, which the count takes a word of 64 bytes at a time (and the
// AVX2 form four words at once), drawn by every form: a mark reaching
// across two words (an escape and its code character, a CR LF, a line end
// and the centre mark after it) at the end and start of a word, in each of
// four words on end; and a line of text around 255 bytes, which is cut at
// its 255th, at offsets across a word. Lines after the mark run on for more
// than a screenful, so that a place counted wrong shifts what shows; or
// just as far as makes the word that holds the mark's end the first that is
// drawn, not passed over, so that a place counted wrong in the word before
// and made good in that word shows too.
TEST(DisplayTest, PlainRunsAreCountedAcrossWords) {
  auto text_line = [](int n) {
    std::string line(1, static_cast<char>('A' + n % 26));
    line += std::string(static_cast<size_t>(30 + n % 37), 'a' + static_cast<char>(n % 19));
    line += "\x03";
    line += static_cast<char>('0' + n % 10);
    line += std::string(static_cast<size_t>(20 + n % 11), 'k');
    return line + (n % 3 == 0 ? "\n" : "\r\n");
  };
  // The characters that the lines of `content` show from byte `from` on.
  auto shown_from = [](const std::string& content, size_t from) {
    size_t shown = 0;
    for (size_t start = 0; start < content.size();) {
      const size_t end = std::min(content.find_first_of("\r\n", start), content.size());
      const auto* line = reinterpret_cast<const uint8_t*>(content.data()) + start;
      if (end > from) {
        shown += CountShown(std::span<const uint8_t>(line, end - start)).count;
        if (from > start) shown -= CountShown(std::span<const uint8_t>(line, from - start)).count;
      }
      start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return shown;
  };
  // 25 empty lines, then lines of text up to byte `at`, `mark` there, and
  // lines of text after it: 60, or with `resume`, as many as make the
  // cursor move on kHidingCells places from that byte's word on.
  auto running_on_with = [&](const std::string& mark, size_t at, bool resume) {
    std::string content(25, '\n');
    int n = 0;
    while (content.size() + 120 < at) content += text_line(n++);
    for (size_t i = 0; content.size() < at; ++i) content += static_cast<char>('b' + i % 24);
    content += mark;
    const size_t word = (at + mark.size() - 1) / 64 * 64;
    for (int i = 0; i < 60 && (!resume || shown_from(content, word) + 300 < kHidingCells); ++i) {
      content += text_line(n++);
    }
    if (resume) content += std::string(kHidingCells - shown_from(content, word), 'z') + "\r\n";
    return content;
  };
  std::vector<std::pair<std::string, size_t>> marks;  // each with where it starts
  const std::string kAcross[] = {"\x03" "5", "\r\n", "\n\x02", "\r\n\x02"};
  for (const std::string& across : kAcross) {
    for (size_t word = 8; word < 12; ++word) {
      for (size_t at : {62, 63, 64, 65}) marks.push_back({across, word * 64 + at - across.size() / 2});
    }
  }
  for (size_t length : {252, 254, 255, 256, 257, 260}) {
    std::string line;
    for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 23);
    line += "\r\n";
    for (size_t word = 8; word < 12; ++word) {
      for (size_t at : {0, 1, 31, 62, 63}) marks.push_back({line, word * 64 + at});
    }
  }
  for (const auto& [mark, at] : marks) {
    for (bool resume : {false, true}) {
      const std::string content = running_on_with(mark, at, resume);
      const Screen want = Show(content, true, ViewFilePlainly);
      for (Draw fast : FastForms()) {
        ASSERT_TRUE(SameScreen(Show(content, true, fast), want))
            << testing::PrintToString(mark.substr(0, 8)) << " of " << mark.size() << " at " << at
            << (resume ? ", drawn from its word on" : "");
      }
    }
  }
}

// Lines running on across the end of the file's first read: a CR LF, an
// escape and its code character, a run of escapes, a bell, a backspace or a
// line's 255th byte falls on each side of it, at every offset around it.
TEST(DisplayTest, RunningOnCarriesAcrossReads) {
  const std::string kAcross[] = {"\r\n",  "\x03" "5", "\x03\x03\x03" "7", "\x07\x03" "2",
                                 "\b\bq", "\r\r\n\n", "abcd\r\n",       "a\x03" "1bc\n"};
  for (const std::string& across : kAcross) {
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t head : {size_t{10}, size_t{250}, size_t{262}, size_t{330}}) {
       for (size_t tail : {size_t{5}, size_t{300}}) {
        std::string content(40, '\n');  // the lines from 41 on run on
        size_t line = 0;
        while (content.size() + head + 1 < TextFile::kBufferSize - 4 + offset - across.size() / 2) {
          content += static_cast<char>('a' + line++ % 26);
          content += std::string(line % 70, 'x');
          content += line % 3 == 0 ? "\n" : "\r\n";
        }
        content += std::string(head, 'h');  // a line of `head` bytes before the boundary
        const size_t boundary = TextFile::kBufferSize - 4 + offset - across.size() / 2;
        content.resize(boundary, 'y');
        // The line across the boundary on row 130: empty lines more at the
        // start, as many of the filler's x taken out.
        size_t ends = 0;
        for (size_t i = 0; i < boundary; ++i) ends += content[i] == '\n';
        const size_t more = (129 + 256 - ends % 256) % 256;
        for (size_t k = 0, at = 40; k < more; ++k) {
          at = content.find('x', at);
          content.erase(at, 1);
        }
        content.insert(0, more, '\n');
        content += across;
        content += std::string(tail, 'z') + "\x03" "3w\r\n";
        // Enough lines after it that rows 1 to 25 come round again: a line
        // too many or too few shows.
        for (int i = 0; i < 300; ++i) content += "L" + std::to_string(i) + "\r\n";
        ASSERT_TRUE(SameScreen(Show(content), Show(content, true, ViewFilePlainly)))
            << "across " << testing::PrintToString(across) << ", offset " << offset << ", head "
            << head << ", tail " << tail;
       }
      }
    }
  }
}

}  // namespace
}  // namespace mview

#include "viewer/mark_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "files/byte_scan.h"
#include "tests/support/plain_marks.h"

namespace mview {
namespace {

// A buffer as the file marks it when it reads it.
struct Marked {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> breaks, lf_of_crlf, first, second;

  explicit Marked(std::vector<uint8_t> data) : bytes(std::move(data)) {
    const size_t n = bytes.size();
    bytes.resize(n + kMarkBlock + 64, 'z');
    const size_t words = n / 64 + 2;
    breaks.assign(words, 0);
    lf_of_crlf.assign(words, 0);
    first.assign(words, 0);
    second.assign(words, 0);
    MarkPlainly(bytes.data(), n, ByteSet('\r', '\n'), breaks.data());
    MarkPlainly(bytes.data(), n, kRunEnds, first.data());
    MarkPlainly(bytes.data(), n, kEscapesAndCentres, second.data());
    for (size_t i = 1; i < n; ++i) {
      if (bytes[i - 1] == '\r' && bytes[i] == '\n') lf_of_crlf[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  MarkedWord Word(size_t w, uint64_t present) const {
    return {bytes.data() + 64 * w, present, breaks[w], lf_of_crlf[w], first[w], second[w]};
  }
};

// The masks ClassifyPlainly() gives the bytes [begin, end) of a buffer
// whose bytes from `from` on it classified, for the word `w`.
WordMasks PlainMasks(const std::vector<ByteRole>& roles, size_t from, size_t w, size_t begin,
                     size_t end, const uint8_t* bytes) {
  WordMasks m{};
  for (size_t i = std::max(begin, 64 * w); i < std::min(end, 64 * w + 64); ++i) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    const size_t k = i - from;
    const ByteRole role = roles[k];
    const bool start = role != ByteRole::kLfOfCrLf &&
                       (k == 0 || roles[k - 1] == ByteRole::kLineEnd ||
                        roles[k - 1] == ByteRole::kLfOfCrLf);
    if (start) m.starts |= bit;
    switch (role) {
      case ByteRole::kLineEnd: m.ends |= bit; m.breaks |= bit; break;
      case ByteRole::kLfOfCrLf: m.breaks |= bit; break;
      case ByteRole::kPast: m.past |= bit; break;
      case ByteRole::kEscape: m.escapes |= bit; break;
      case ByteRole::kCode: m.codes |= bit; break;
      case ByteRole::kCentre: m.centres |= bit; break;
      case ByteRole::kRinging: m.bells |= bit; break;
      case ByteRole::kBackingUp: m.backspaces |= bit; break;
      case ByteRole::kDrawn: m.drawn |= bit; break;
    }
  }
  (void)bytes;
  return m;
}

testing::AssertionResult SameMasks(const WordMasks& fast, const WordMasks& plain,
                                   const uint8_t* word, uint64_t present) {
  const struct {
    const char* name;
    uint64_t WordMasks::*mask;
  } kMasks[] = {{"breaks", &WordMasks::breaks},   {"ends", &WordMasks::ends},
                {"starts", &WordMasks::starts},   {"past", &WordMasks::past},
                {"escapes", &WordMasks::escapes}, {"codes", &WordMasks::codes},
                {"centres", &WordMasks::centres}, {"bells", &WordMasks::bells},
                {"backspaces", &WordMasks::backspaces}, {"drawn", &WordMasks::drawn}};
  std::string differ;
  for (const auto& m : kMasks) {
    if (fast.*m.mask != plain.*m.mask) {
      differ += MaskDiagram(m.name, fast.*m.mask) + MaskDiagram("  wanted", plain.*m.mask);
    }
  }
  if (differ.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n" << BytesDiagram(word, present) << differ;
}

// Scans bytes [begin, end) of `marked` in runs cut at `cuts`, word by
// word, and compares each word's masks with the plain classifier's.
// Words CountPlainWord() took, over all the scans: the tests see that some are.
size_t plain_words = 0;

testing::AssertionResult ScanAgrees(const Marked& marked, size_t begin, size_t end,
                                    std::vector<size_t> cuts) {
  const std::vector<ByteRole> roles =
      ClassifyPlainly(std::span<const uint8_t>(marked.bytes.data() + begin, end - begin));
  cuts.push_back(end);
  std::sort(cuts.begin(), cuts.end());
  ScanCarry carry;
  size_t at = begin;
  for (size_t cut : cuts) {
    while (at < cut) {
      const size_t w = at / 64;
      const size_t stop = std::min(cut, 64 * w + 64);
      const uint64_t present = (~uint64_t{0} << (at % 64)) &
                               (stop - 64 * w == 64 ? ~uint64_t{0} : (uint64_t{1} << (stop - 64 * w)) - 1);
      ScanCarry counted = carry;
      int drawn = -1;
      const bool countable = CountPlainWord(marked.Word(w, present), counted, drawn);
      const WordMasks fast = ScanWord(marked.Word(w, present), carry);
      if (countable) {
        if (drawn != __builtin_popcountll(fast.drawn) || fast.bells != 0 || fast.backspaces != 0 ||
            counted.start_next != carry.start_next || counted.code_next != carry.code_next ||
            counted.in_line != carry.in_line) {
          return testing::AssertionFailure()
                 << "counted " << drawn << " drawn\n" << BytesDiagram(marked.bytes.data() + 64 * w, present)
                 << MaskDiagram("drawn", fast.drawn) << "word " << w << ", run from " << at;
        }
        ++plain_words;
      }
      const WordMasks plain = PlainMasks(roles, begin, w, at, stop, marked.bytes.data());
      testing::AssertionResult same =
          SameMasks(fast, plain, marked.bytes.data() + 64 * w, present);
      if (!same) return same << "word " << w << ", run from " << at << " to " << stop;
      at = stop;
    }
  }
  return testing::AssertionSuccess();
}

// Random bytes of the format's every kind, with runs of byte 3 of every
// length (where the code character of an escape is an escape), long lines
// cut at 255, CR, LF and CR LF, scanned from every offset in a word and cut
// into runs anywhere: the masks are the plain classifier's.
TEST(MarkScannerTest, MasksAgreeWithAPlainClassifierAtEveryOffset) {
  std::mt19937 random(19);
  const uint8_t kBytes[] = {'a', 'b', '1', '7', 0, 2, 3, 3, 7, 8, '\r', '\n', 255};
  for (int trial = 0; trial < 3000; ++trial) {
    const size_t size = 1 + random() % 700;
    const int line_one_in = trial % 3 == 0 ? 400 : 12;
    std::vector<uint8_t> data;
    while (data.size() < size) {
      const uint32_t pick = random() % 16;
      if (pick == 0 && trial % 4 != 1) {
        data.insert(data.end(), 1 + random() % 70, 3);  // a run of escapes
      } else if (pick == 1) {
        data.push_back(static_cast<uint8_t>(random() % 2 ? '\r' : '\n'));
      } else if (random() % line_one_in == 0) {
        data.push_back('\r');
        data.push_back('\n');
      } else {
        uint8_t b = kBytes[random() % sizeof kBytes];
        if (line_one_in > 100 && (b == '\r' || b == '\n')) b = 'q';
        if (trial % 4 == 1 && (b == 7 || b == 8 || (b == 3 && random() % 4 != 0))) b = 'r';
        data.push_back(b);
      }
    }
    data.resize(size);
    const size_t begin = random() % 64 + (random() % 2) * 64;
    std::vector<uint8_t> buffer(begin, 3);  // bytes before the run, not looked at
    for (size_t i = 0; i < begin; ++i) buffer[i] = kBytes[random() % sizeof kBytes];
    if (begin > 0) buffer[begin - 1] = 'a';  // no CR whose LF would start the run
    buffer.insert(buffer.end(), data.begin(), data.end());
    const Marked marked(buffer);
    std::vector<size_t> cuts;
    for (int c = static_cast<int>(random() % 4); c > 0; --c) cuts.push_back(begin + random() % size);
    ASSERT_TRUE(ScanAgrees(marked, begin, buffer.size(), cuts)) << "trial " << trial;
  }
  EXPECT_GT(plain_words, 1000u);  // the count alone was checked too
}

// Runs of byte 3 of every length from 1 to 130 ending at every place in a
// word, followed by a character, a line end, or the line's cut.
TEST(MarkScannerTest, EscapeRunsOfEveryLengthStraddleWords) {
  for (size_t run = 1; run <= 130; ++run) {
    for (size_t start = 0; start < 64; ++start) {
      for (const char* after : {"x", "\r\n", "\n", "\x03"}) {
        std::vector<uint8_t> data(start, 'a');
        data.insert(data.end(), run, 3);
        data.insert(data.end(), after, after + std::char_traits<char>::length(after));
        data.push_back('y');
        ASSERT_TRUE(ScanAgrees(Marked(data), 0, data.size(), {}))
            << run << " escapes from " << start << " then " << int(after[0]);
      }
    }
  }
  // A line of 300 bytes whose 255th is an escape: its code character is cut.
  std::vector<uint8_t> line(254, 'a');
  line.insert(line.end(), 46, 3);
  line.push_back('\n');
  line.push_back('b');
  for (size_t begin = 0; begin < 64; ++begin) {
    std::vector<uint8_t> data(begin, '\n');
    data.insert(data.end(), line.begin(), line.end());
    ASSERT_TRUE(ScanAgrees(Marked(data), begin, data.size(), {begin + 250})) << begin;
  }
}

TEST(MarkScannerTest, TheHeadersSampleIsWhatItSays) {
  const std::vector<uint8_t> data = {2, 'a', 3, 3, '\r', '\n', 3, 3, 3, '1', 8, 'b', 'x', 7, '\n'};
  const Marked marked(data);
  ScanCarry carry;
  const WordMasks m = ScanWord(marked.Word(0, (uint64_t{1} << data.size()) - 1), carry);
  auto bits = [](const char* s) {
    uint64_t mask = 0;
    for (int i = 0; s[i] != 0; ++i) mask |= uint64_t{s[i] == '1'} << i;
    return mask;
  };
  EXPECT_EQ(m.breaks, bits("000011000000001"));
  EXPECT_EQ(m.ends, bits("000010000000001"));
  EXPECT_EQ(m.starts, bits("100000100000000"));
  EXPECT_EQ(m.escapes, bits("001000101000000"));
  EXPECT_EQ(m.codes, bits("000100010100000"));
  EXPECT_EQ(m.centres, bits("100000000000000"));
  EXPECT_EQ(m.bells, bits("000000000000010"));
  EXPECT_EQ(m.backspaces, bits("000000000010000"));
  EXPECT_EQ(m.drawn, bits("010000000001100"));
  EXPECT_TRUE(carry.start_next);
}

}  // namespace
}  // namespace mview

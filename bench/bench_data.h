// Generated marked-up files for the benchmarks.
#ifndef MVIEW_BENCH_BENCH_DATA_H_
#define MVIEW_BENCH_BENCH_DATA_H_

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

namespace mview {

/// Writes `data` to `out` a block of a megabyte at a time, as every
/// benchmark file is written: a file written in small pieces reads slower
/// from the page cache than one written in large blocks.
class BlockWriter {
 public:
  explicit BlockWriter(const std::string& path) : out_(std::fopen(path.c_str(), "wb")) {}
  ~BlockWriter() {
    Flush();
    std::fclose(out_);
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  void Add(const std::string& data) {
    block_ += data;
    written_ += data.size();
    if (block_.size() >= kBlock) Flush();
  }
  size_t written() const { return written_; }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  void Flush() {
    std::fwrite(block_.data(), 1, block_.size(), out_);
    block_.clear();
  }
  std::FILE* out_;
  std::string block_;
  size_t written_ = 0;
};

/// Writes about `bytes` bytes of marked-up text to `path`: lines of 60-80
/// printable characters, a colour escape every 30-50 characters, one line in
/// twenty centred, each ended by CR LF (or LF alone).
inline void WriteMarkedUpFile(const std::string& path, size_t bytes, bool crlf) {
  BlockWriter out(path);
  std::mt19937 random(1234);
  std::string line;
  int line_number = 0;
  while (out.written() < bytes) {
    line.clear();
    if (++line_number % 20 == 0) line += '\x02';
    int length = 60 + static_cast<int>(random() % 21);
    int next_escape = 30 + static_cast<int>(random() % 21);
    for (int i = 0; i < length; ++i) {
      if (--next_escape == 0) {
        line += '\x03';
        line += static_cast<char>('0' + random() % 10);
        next_escape = 30 + static_cast<int>(random() % 21);
      }
      line += static_cast<char>(' ' + random() % 95);
    }
    line += crlf ? "\r\n" : "\n";
    out.Add(line);
  }
}

/// A seeded random mixture of text and the format's marks (escapes, bells,
/// backspaces, centre marks; no byte 26): lines of 0 to `longest` bytes, a
/// mark one byte in `mark_one_in`, ended by CR LF, LF or CR.
inline std::string RandomMixture(unsigned seed, int longest, int mark_one_in) {
  std::mt19937 random(seed);
  const char kMarks[] = {3, 3, 7, 8, 2};
  std::string s;
  while (s.size() < 65536) {
    const int length = static_cast<int>(random() % static_cast<unsigned>(longest + 1));
    for (int i = 0; i < length; ++i) {
      if (random() % static_cast<unsigned>(mark_one_in) == 0) {
        s += kMarks[random() % sizeof kMarks];
      } else {
        s += static_cast<char>(' ' + random() % 95);
      }
    }
    const char* kEnds[] = {"\r\n", "\r\n", "\n", "\r"};
    s += kEnds[random() % 4];
  }
  return s;
}

/// Lines of exactly `length` bytes, CR LF ended, each byte (or escape
/// pair) drawn at random from `kinds`: 'e' a colour escape and its digit,
/// 'b' a bell, 'k' a backspace, 'x' a letter, 'c' a centre mark.
inline std::string RandomLines(unsigned seed, int length, const std::string& kinds) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < 65536) {
    std::string line;
    while (static_cast<int>(line.size()) < length) {
      switch (kinds[random() % kinds.size()]) {
        case 'e':
          line += '\x03';
          line += static_cast<char>('0' + random() % 10);
          break;
        case 'b':
          line += '\x07';
          break;
        case 'k':
          line += '\b';
          break;
        case 'c':
          line += '\x02';
          break;
        default:
          line += static_cast<char>('a' + random() % 26);
      }
    }
    line.resize(static_cast<size_t>(length));
    s += line + "\r\n";
  }
  return s;
}

/// Every byte but 26 at random.
inline std::string RandomBytes(unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < 65536) {
    const auto byte = static_cast<char>(random() % 256);
    if (byte != 26) s += byte;
  }
  return s;
}

/// The shapes of input on which a display's cost per line, not per byte,
/// shows: each repeats a short pattern to fill the file.
struct Shape {
  const char* name;
  std::string pattern;
};
/// How many shapes Shapes() gives.
inline constexpr size_t kShapeCount = 34;
/// The shapes, made at the first call (not at the start of every benchmark
/// program, where making the random mixtures would count against whatever
/// a profile of it measures).
inline const Shape* Shapes() {
  static const Shape shapes[] = {
      {"bell in every line", std::string(70, 'x') + "\x07" + "\r\n"},
      {"backspace in every line", std::string(70, 'x') + "\x08" + "\r\n"},
      {"one bell in 200 lines",
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += std::string(70, 'x') + (i == 100 ? "\x07" : "") + "\r\n";
         return s;
       }()},
      {"escape pair every 2 bytes",
       "\x03"
       "1\x03"
       "2\x03"
       "3\x03"
       "4\r\n"},
      {"only CR", "\r"},
      {"only LF", "\n"},
      {"lines of 1 character", "x\r\n"},
      {"bell and x alternating", "\x07x"},
      {"bell and x alternating, in lines of 80",
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\x07x";
         return s + "\r\n";
       }()},
      // Shapes beyond the first list, each the worst of its kind found so far.
      {"backspace and x alternating, in lines of 80",
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\bx";
         return s + "\r\n";
       }()},
      {"lines of one backspace", "\b\r\n"},
      {"centred lines of 1 character", "\x02x\r\n"},
      {"a colour for every character, in lines of 80",
       [] {
         std::string s;
         for (int i = 0; i < 26; ++i) {
           s += '\x03';
           s += static_cast<char>('0' + i % 10);
           s += 'x';
         }
         return s + "\r\n";
       }()},
      {"x and an escape last in lines of 2", "x\x03\r\n"},
      // Random mixtures, and the shapes a word-at-a-time scan could trip on.
      {"random mixture, a mark in 4 bytes", RandomMixture(1, 120, 4)},
      {"random mixture, a mark in 16 bytes", RandomMixture(2, 120, 16)},
      {"random mixture, short lines, a mark in 3 bytes", RandomMixture(3, 20, 3)},
      {"escape pairs straddling words", std::string(63, 'a') + "\x03" "1" + std::string(60, 'b') + "\r\n"},
      {"runs of byte 3", std::string(7, '\x03') + "x" + std::string(12, '\x03') + "yz\r\n"},
      {"only byte 3, in lines of 80", std::string(80, '\x03') + "\r\n"},
      {"runs of backspaces longer than a line", "abc" + std::string(300, '\b') + "\r\n"},
      {"lines of 24 bytes", std::string(22, 'x') + "\r\n"},
      {"one long line among short ones",
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "x\r\n";
         return s + std::string(5000, 'y') + "\r\n";
       }()},
      {"mixed CR and LF orders", "ab\n\rcd\r\r\nef\n\ngh\r\n\r"},
      // Shapes outside the typical file's, each a stress of its own: random
      // mixtures where letters and backspaces cancel, few or many lines a
      // cycle, escapes that eat what follows them.
      {"random escapes, bells, backspaces and letters, lines of 78", RandomLines(4, 78, "ebkx")},
      {"random escapes, bells, backspaces and letters, lines of 250", RandomLines(5, 250, "ebkx")},
      {"the same with centre marks, lines of 78", RandomLines(6, 78, "ebkxc")},
      {"the same with centre marks, lines of 250", RandomLines(7, 250, "ebkxc")},
      {"backspaces and letters, lines of 78", RandomLines(8, 78, "kx")},
      {"backspaces and letters, lines of 250", RandomLines(9, 250, "kx")},
      {"lines of 78 bytes 3", std::string(78, '\x03') + "\r\n"},
      {"3 3 3 x repeated", "\x03\x03\x03x"},
      {"120 backspaces after 40 letters", std::string(40, 'x') + std::string(120, '\b') + "\r\n"},
      {"every byte but 26 at random", RandomBytes(10)},
  };
  static_assert(std::size(shapes) == kShapeCount);
  return shapes;
}

/// Writes about `bytes` bytes of `shape`'s pattern to `path`.
inline void WriteShapeFile(const std::string& path, size_t bytes, const Shape& shape) {
  BlockWriter out(path);
  std::string block;
  while (block.size() < 65536) block += shape.pattern;
  while (out.written() < bytes) out.Add(block);
}

}  // namespace mview

#endif  // MVIEW_BENCH_BENCH_DATA_H_

// Generated marked-up files for the benchmarks.
#ifndef MVIEW_BENCH_BENCH_DATA_H_
#define MVIEW_BENCH_BENCH_DATA_H_

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>

namespace mview {

/// Writes about `bytes` bytes of marked-up text to `path`: lines of 60-80
/// printable characters, a colour escape every 30-50 characters, one line in
/// twenty centred, each ended by CR LF (or LF alone).
inline void WriteMarkedUpFile(const std::string& path, size_t bytes, bool crlf) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::mt19937 random(1234);
  std::string line;
  size_t written = 0;
  int line_number = 0;
  while (written < bytes) {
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
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  }
  std::fclose(out);
}

/// The shapes of input on which a display's cost per line, not per byte,
/// shows: each repeats a short pattern to fill the file.
struct Shape {
  const char* name;
  std::string pattern;
};
inline const Shape kShapes[] = {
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
};

/// Writes about `bytes` bytes of `shape`'s pattern to `path`.
inline void WriteShapeFile(const std::string& path, size_t bytes, const Shape& shape) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::string block;
  while (block.size() < 65536) block += shape.pattern;
  size_t written = 0;
  while (written < bytes) {
    std::fwrite(block.data(), 1, block.size(), out);
    written += block.size();
  }
  std::fclose(out);
}

}  // namespace mview

#endif  // MVIEW_BENCH_BENCH_DATA_H_

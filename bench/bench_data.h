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

}  // namespace mview

#endif  // MVIEW_BENCH_BENCH_DATA_H_

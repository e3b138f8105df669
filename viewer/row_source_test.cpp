#include "viewer/row_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/text_file.h"
#include "tests/support/temp_dir.h"
#include "viewer/markup.h"

namespace mview {
namespace {

std::vector<std::string> TextFileLines(const std::string& path) {
  TextFile file(kLongestLine);
  file.Open(path, Location{0, 0});
  std::vector<std::string> lines;
  uint8_t line[kLongestLine];
  while (!file.AtEnd(Location{0, 0})) {
    const size_t n = file.ReadLine(line, kLongestLine, Location{0, 0});
    lines.emplace_back(reinterpret_cast<const char*>(line), n);
  }
  return lines;
}

std::string Text(std::span<const uint8_t> line) {
  return std::string(reinterpret_cast<const char*>(line.data()), line.size());
}

// Every line as the text file reads it, from any line on, in any order,
// with at most 4096 checkpoints whatever the length.
TEST(FileRows, EachLineAsTheTextFileReadsItFromAnyLineOn) {
  ScopedTempDir dir;
  std::mt19937 random(11);
  const char kEnds[][3] = {"\r\n", "\r", "\n", "\n\r"};
  for (int trial = 0; trial < 6; ++trial) {
    std::string data;
    const int lines = trial < 3 ? 200 : 9000;
    for (int k = 0; k < lines; ++k) {
      const int length = static_cast<int>(random() % (trial % 2 == 0 ? 40 : 400));
      for (int i = 0; i < length; ++i) data += static_cast<char>(' ' + random() % 95);
      data += kEnds[random() % 4];
    }
    if (trial == 1) data += "no end";
    if (trial == 2) data.insert(data.size() / 2, "\x1a");
    const std::string path = dir.Write("f" + std::to_string(trial), data);
    const std::vector<std::string> want = TextFileLines(path);
    FileRows rows(path);
    std::span<const uint8_t> line;
    for (size_t n = 0; n < want.size(); ++n) {
      ASSERT_TRUE(rows.Next(line)) << n;
      ASSERT_EQ(Text(line), want[n]) << n;
    }
    EXPECT_FALSE(rows.Next(line));
    ASSERT_EQ(rows.count(), static_cast<int64_t>(want.size()));
    EXPECT_LE(rows.checkpoints(), FileRows::kMostCheckpoints);
    if (lines > 8192) {
      EXPECT_GE(rows.spacing(), 2);
    }
    for (int probe = 0; probe < 200; ++probe) {
      const int64_t n = static_cast<int64_t>(random() % (want.size() + 2));
      rows.Seek(n);
      if (n >= static_cast<int64_t>(want.size())) {
        EXPECT_FALSE(rows.Next(line));
        continue;
      }
      ASSERT_TRUE(rows.Next(line));
      ASSERT_EQ(Text(line), want[static_cast<size_t>(n)]) << "seek " << n;
    }
  }
}

// Bytes read again from their start to go back (an archive's entry): each
// line as the text file reads them, in any order of seeks, the bytes
// opened again only to go back.
TEST(SourceRows, GoesBackByReadingAgainFromTheStart) {
  std::string data;
  for (int k = 0; k < 300; ++k) data += "entry line " + std::to_string(k) + (k % 2 ? "\r\n" : "\n");
  struct Bytes : ByteSource {
    const std::string& data;
    size_t at = 0;
    explicit Bytes(const std::string& d) : data(d) {}
    SourceResult Read(uint8_t* into, size_t size) override {
      if (at == data.size()) return {SourceRead::kEnd, 0, 0};
      const size_t n = std::min(size, std::min<size_t>(7, data.size() - at));  // in small pieces
      std::memcpy(into, data.data() + at, n);
      at += n;
      return {SourceRead::kData, n, 0};
    }
  };
  int opened = 0;
  SourceRows rows([&] {
    ++opened;
    return std::make_unique<Bytes>(data);
  });
  std::span<const uint8_t> line;
  for (int64_t n : {5, 6, 250, 3, 299, 0, 150}) {
    rows.Seek(n);
    ASSERT_TRUE(rows.Next(line)) << n;
    EXPECT_EQ(Text(line), "entry line " + std::to_string(n));
  }
  EXPECT_EQ(opened, 3);  // the first, and to go back to 3 and to 0
  rows.Seek(INT64_MAX);
  EXPECT_EQ(rows.count(), 300);
  EXPECT_FALSE(rows.Next(line));
}

// Standard input: its lines as they come, the last `kept` bytes of them
// kept, the first kept line said, the count known at its end.
TEST(InputRows, KeepsTheLastLinesAndSaysWhichIsFirst) {
  std::string data;
  for (int k = 0; k < 2000; ++k) data += "line " + std::to_string(k) + "\r\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fds[1]);
  const int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  {
    InputRows rows(16000);  // some 400 lines, with what each costs besides
    std::span<const uint8_t> line;
    ASSERT_TRUE(rows.Next(line));
    EXPECT_EQ(Text(line), "line 0");
    rows.Seek(INT64_MAX);
    EXPECT_EQ(rows.count(), 2000);
    EXPECT_GT(rows.first_kept(), 1000);
    rows.Seek(0);  // gone: the first kept
    EXPECT_EQ(rows.at(), rows.first_kept());
    ASSERT_TRUE(rows.Next(line));
    EXPECT_EQ(Text(line), "line " + std::to_string(rows.first_kept()));
    rows.Seek(1999);
    ASSERT_TRUE(rows.Next(line));
    EXPECT_EQ(Text(line), "line 1999");
    EXPECT_FALSE(rows.Next(line));
  }
  dup2(saved, 0);
  close(saved);
}

}  // namespace
}  // namespace mview

#include "files/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/popcount.h"
#include "files/byte_scan.h"

namespace mview {
namespace {

constexpr uint8_t kCr = 13, kLf = 10, kEndOfFile = 26;

int OpenReadOnly(const std::string& path, Location where) {
  // Non-blocking, so that a FIFO put in a file's place cannot hang the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) StopWithErrno(errno, where);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    StopWithErrno(err, where);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    StopWithErrno(EISDIR, where);
  }
  return fd;
}

// Closes `fd`, which is then no longer the file's, whatever the outcome.
void CloseChecked(int& fd, Location where) {
  int closing = fd;
  fd = -1;
  if (closing >= 0 && close(closing) != 0 && errno != EINTR) StopWithErrno(errno, where);
}

}  // namespace

static_assert(3 == kMarkSets, "a text file marks line ends and two chosen sets");

// Every line lies in storage with room behind it: for the marking, which
// reads whole blocks, and for whoever takes a line's runs.
constexpr size_t kRoomBehind = std::max(kMarkBlock, PaddedBytes::kRoom);

// Enough words for a search from any position up to `bytes`: the word
// holding it and the next.
size_t WordsFor(size_t bytes) { return bytes / 64 + 2; }

size_t MarkedBytes::Count(size_t from) const {
  return CountBitsBetween(bits_, first_bit_ + from, first_bit_ + size_);
}

bool MarkedBytes::AnyAdjacent(size_t from) const {
  return AnyAdjacentBits(bits_, first_bit_ + from, first_bit_ + size_);
}

TextFile::TextFile(size_t longest_line, ByteSet first, ByteSet second)
    : longest_line_(longest_line), sets_{ByteSet(kCr, kLf, kEndOfFile), first, second} {}

TextFile::~TextFile() {
  if (fd_ >= 0) close(fd_);
}

void TextFile::Open(const std::string& path, Location where) { Adopt(OpenReadOnly(path, where)); }

void TextFile::OpenStandardInput(Location where) {
  int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) StopWithErrno(errno, where);
  Adopt(fd);
}

void TextFile::Adopt(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  if (!buffer_) {
    buffer_ = std::make_unique<uint8_t[]>(kBufferSize + kRoomBehind);
    for (auto& bits : bits_) bits = std::make_unique<uint64_t[]>(WordsFor(kBufferSize));
    crlf_bits_ = std::make_unique<uint64_t[]>(WordsFor(kBufferSize));
    line_ = std::make_unique<uint8_t[]>(longest_line_ + kRoomBehind);
    for (auto& bits : line_bits_) bits = std::make_unique<uint64_t[]>(WordsFor(longest_line_));
    lines_ = std::make_unique<TextLine[]>(kMaxLinesAtOnce);
  }
  begin_ = end_ = buffer_.get();
  eof_ = false;
  in_line_ = false;
  skip_lf_ = false;
  struct stat st;
  wait_ = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
}

TextFile::Filled TextFile::Fill(Location where) {
  if (begin_ < end_) return Filled::kData;
  if (eof_) return Filled::kEnd;
  for (;;) {
    if (wait_) {
      // A pipe or a terminal may be silent for ever: come back to the caller
      // now and then, and at once when a signal arrives.
      pollfd ready{fd_, POLLIN, 0};
      int n = poll(&ready, 1, kWaitMs);
      if (n == 0 || (n < 0 && errno == EINTR)) return Filled::kNotYet;
    }
    ssize_t n = read(fd_, buffer_.get(), kBufferSize);
    if (n > 0) {
      ++reads_;
      begin_ = buffer_.get();
      end_ = buffer_.get() + n;
      uint64_t* const bits[kSets] = {bits_[0].get(), bits_[1].get(), bits_[2].get()};
      MarkBytes(begin_, static_cast<size_t>(n), sets_, bits);
      prepared_ = 0;
      file_end_ = SIZE_MAX;
      if (skip_lf_) {
        skip_lf_ = false;
        if (*begin_ == kLf) ++begin_;
        if (begin_ == end_) continue;
      }
      return Filled::kData;
    }
    if (n == 0) {
      eof_ = true;
      return Filled::kEnd;
    }
    if (errno == EAGAIN) return Filled::kNotYet;
    if (errno == EINTR) {
      if (wait_) return Filled::kNotYet;
      continue;
    }
    StopWithErrno(errno, where);
  }
}

bool TextFile::AtEndAfterRead(Location where) {
  switch (Fill(where)) {
    case Filled::kData:
      return *begin_ == kEndOfFile;
    case Filled::kEnd:
      return !in_line_;  // a line begun is still to be handed out
    case Filled::kNotYet:
      return false;
  }
  return false;
}

bool TextFile::TakePartOfLine(uint8_t* line, size_t max, size_t& length) {
  const size_t at = static_cast<size_t>(begin_ - buffer_.get());
  const size_t filled = static_cast<size_t>(end_ - buffer_.get());
  const size_t stop = NextSetBit(bits_[0].get(), at, filled);
  const size_t n = stop - at;
  const size_t take = n < max - length ? n : max - length;
  std::memcpy(line + length, begin_, take);
  length += take;
  begin_ = buffer_.get() + stop;
  return stop < filled;
}

void TextFile::StepPastLineEnd() {
  // CR, CR LF or LF; a byte 26 stays for the end test. An LF that may
  // follow a CR in the next read is skipped there.
  if (*begin_ == kLf) {
    ++begin_;
  } else if (*begin_ == kCr) {
    ++begin_;
    if (begin_ == end_) {
      skip_lf_ = true;
    } else if (*begin_ == kLf) {
      ++begin_;
    }
  }
}

size_t TextFile::TakeWholeLines(size_t max_lines) {
  const size_t max = longest_line_;
  const uint8_t* buffer = buffer_.get();
  const uint64_t* ends = bits_[0].get();
  const size_t filled = static_cast<size_t>(end_ - buffer);
  size_t at = static_cast<size_t>(begin_ - buffer);  // where the next line starts
  size_t count = 0;
  size_t lf_of_cr_lf = SIZE_MAX;  // the LF that ends the last CR LF seen
  // Sets begin_ past the lines taken and gives their number.
  auto taken = [&] {
    begin_ = buffer_.get() + at;
    return count;
  };
  for (size_t base = at / 64 * 64; base < filled; base += 64) {
    uint64_t word = ends[base / 64];
    if (base < at) word &= ~uint64_t{0} << (at - base);
    for (; word != 0; word &= word - 1) {
      const size_t stop = base + static_cast<size_t>(__builtin_ctzll(word));
      if (stop >= filled) return taken();
      if (stop == lf_of_cr_lf) continue;
      const uint8_t byte = buffer[stop];
      if (byte == kEndOfFile && stop == at) return taken();  // it stays for the end test
      if (byte == kCr) {
        if (stop + 1 == filled) return taken();  // whether an LF follows is not known yet
        if (buffer[stop + 1] == kLf) lf_of_cr_lf = stop + 1;
      }
      const size_t n = stop - at;
      lines_[count++] =
          TextLine(buffer + at, n < max ? n : max, bits_[1].get(), bits_[2].get(), at);
      at = byte == kEndOfFile ? stop : stop == lf_of_cr_lf - 1 ? stop + 2 : stop + 1;
      if (count == max_lines || byte == kEndOfFile) return taken();
    }
  }
  return taken();
}

std::span<const TextLine> TextFile::ReadLines(Location where, size_t max_lines) {
  max_lines = std::clamp<size_t>(max_lines, 1, kMaxLinesAtOnce);
  const Filled filled = Fill(where);
  if (!in_line_) {
    if (filled != Filled::kData) return {};
    // Each line whose end lies in the buffer, with the LF of a CR LF too, so
    // that no read is needed to step past it.
    if (size_t count = TakeWholeLines(max_lines); count > 0) return {lines_.get(), count};
    in_line_ = true;
    line_length_ = 0;
  }
  // Else the next line alone, copied a read at a time: back to the caller
  // after each read until its end comes.
  if (filled == Filled::kNotYet) return {};
  if (filled == Filled::kData) {
    if (!TakePartOfLine(line_.get(), longest_line_, line_length_)) return {};
    StepPastLineEnd();
  }
  in_line_ = false;
  uint64_t* const bits[kSets] = {line_bits_[0].get(), line_bits_[1].get(), line_bits_[2].get()};
  MarkBytes(line_.get(), line_length_, sets_, bits);
  lines_[0] = TextLine(line_.get(), line_length_, line_bits_[1].get(), line_bits_[2].get(), 0);
  return {lines_.get(), 1};
}

namespace {

// Up to `max_lines` line ends, none of whose lines is longer than
// `longest`, counted a word at a time from where the count stands up to
// `limit`: how many, and where the last lies. A count that is not done goes
// on with a further limit; limits short of the last are whole words.
struct CountedLines {
  size_t lines = 0;
  size_t last_end = 0;
  size_t line_start;  // of the line being counted
  size_t next;        // the word counted next, by its first byte
  bool done = false;
};

MVIEW_BUILT_WITH_AND_WITHOUT_POPCNT
void CountWholeLines(const uint64_t* ends, const uint64_t* crlf, size_t limit, size_t longest,
                     size_t max_lines, CountedLines& counted) {
  size_t line_start = counted.line_start;
  size_t base = counted.next;
  for (; base < limit; base += 64) {
    uint64_t here = ends[base / 64];
    if (base < line_start) here &= ~uint64_t{0} << (line_start - base);
    if (limit - base < 64) here &= ~(~uint64_t{0} << (limit - base));
    if (here == 0) {
      if (base + 64 - line_start > longest) break;  // the line is too long already
      continue;
    }
    // Lines begun before this word may be too long; those within it are not.
    if (base + static_cast<size_t>(__builtin_ctzll(here)) - line_start > longest) break;
    const uint64_t line_ends = here & ~crlf[base / 64];
    const size_t count = static_cast<size_t>(__builtin_popcountll(line_ends));
    if (counted.lines + count >= max_lines) {
      // The line end wanted among this word's, narrowed down by halves.
      uint64_t rest = line_ends;
      size_t skip = max_lines - counted.lines - 1;
      size_t bit = 0;
      for (int width = 32; width >= 8; width /= 2) {
        const size_t low =
            static_cast<size_t>(__builtin_popcountll(rest & ((uint64_t{1} << width) - 1)));
        if (skip >= low) {
          skip -= low;
          rest >>= width;
          bit += static_cast<size_t>(width);
        }
      }
      for (; skip > 0; --skip) rest &= rest - 1;
      counted.last_end = base + bit + static_cast<size_t>(__builtin_ctzll(rest));
      counted.lines = max_lines;
      counted.done = true;
      return;
    }
    if (count > 0) counted.last_end = base + 63 - static_cast<size_t>(__builtin_clzll(line_ends));
    counted.lines += count;
    line_start = base + 64 - static_cast<size_t>(__builtin_clzll(here));
  }
  counted.done = base < limit;  // a line too long
  counted.line_start = line_start;
  counted.next = base;
}

}  // namespace

void TextFile::PrepareStretches(size_t to) const {
  const size_t filled = static_cast<size_t>(end_ - buffer_.get());
  // The lines before the next one are passed for good: none of them is asked
  // for again.
  prepared_ = std::max(prepared_, static_cast<size_t>(begin_ - buffer_.get()) / 64 * 64);
  to = std::min(filled, (to + 63) / 64 * 64);
  if (to <= prepared_) return;
  const uint8_t* const bytes = buffer_.get() + prepared_;
  const size_t n = to - prepared_;
  uint64_t* const crlf = crlf_bits_.get() + prepared_ / 64;
  MarkPairs(bytes, n, kCr, kLf, bits_[0].get() + prepared_ / 64, crlf);
  if (prepared_ > 0 && bytes[-1] == kCr && bytes[0] == kLf) crlf[0] |= 1;
  if (file_end_ == SIZE_MAX) {
    if (const void* found = std::memchr(bytes, kEndOfFile, n); found != nullptr) {
      file_end_ = static_cast<size_t>(static_cast<const uint8_t*>(found) - buffer_.get());
    }
  }
  prepared_ = to;
}

TextStretch TextFile::LinesAhead(size_t max_lines) const {
  if (in_line_ || begin_ == end_ || max_lines == 0 || longest_line_ < 64) return {};
  const uint8_t* const buffer = buffer_.get();
  const uint64_t* const ends = bits_[0].get();
  const uint64_t* const crlf = crlf_bits_.get();
  const size_t at = static_cast<size_t>(begin_ - buffer);
  const size_t filled = static_cast<size_t>(end_ - buffer);
  // Marked for the count a few words at a time, so that a few lines cost
  // a few words. Line ends before the file's end, and not a CR last in the
  // buffer, whose LF may be in the next read.
  constexpr size_t kWordsAtOnce = 8;
  CountedLines counted;
  counted.line_start = at;
  counted.next = at / 64 * 64;
  for (;;) {
    PrepareStretches(counted.next + 64 * kWordsAtOnce);
    size_t limit = std::min(prepared_, file_end_);
    const bool last = limit == filled || limit == file_end_;
    if (limit == filled && buffer[filled - 1] == kCr) --limit;
    CountWholeLines(ends, crlf, limit, longest_line_, max_lines, counted);
    if (counted.done || last) break;
  }
  if (counted.lines == 0) return {};
  // Past the last line's end, the LF of a CR LF too.
  size_t end = counted.last_end + 1;
  if (buffer[counted.last_end] == kCr && end < filled && buffer[end] == kLf) ++end;
  PrepareStretches(end);  // that LF's word, too
  const size_t base = at / 64 * 64;
  const uint64_t* const words[4] = {ends + base / 64, crlf + base / 64, bits_[1].get() + base / 64,
                                    bits_[2].get() + base / 64};
  return TextStretch(buffer + base, at - base, end - base, counted.lines, words);
}

void TextFile::PassOver(const TextStretch& stretch) {
  begin_ = buffer_.get() + (stretch.base() - buffer_.get()) + stretch.end();
}

size_t TextFile::ReadLine(uint8_t* line, size_t max, Location where) {
  size_t length = 0;
  for (;;) {
    Filled filled = Fill(where);
    if (filled == Filled::kEnd) return length;
    if (filled == Filled::kData && TakePartOfLine(line, max, length)) break;
  }
  StepPastLineEnd();
  return length;
}

void TextFile::Close(Location where) { CloseChecked(fd_, where); }

RecordFile::~RecordFile() {
  if (fd_ >= 0) close(fd_);
}

void RecordFile::Open(const std::string& path, size_t record_size, Location where) {
  int fd = OpenReadOnly(path, where);
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  record_size_ = record_size;
}

void RecordFile::Seek(size_t record_number, Location where) {
  auto offset = static_cast<off_t>(record_number * record_size_);
  if (lseek(fd_, offset, SEEK_SET) < 0) StopWithErrno(errno, where);
}

void RecordFile::Read(uint8_t* record, Location where) {
  size_t got = 0;
  while (got < record_size_) {
    ssize_t n = read(fd_, record + got, record_size_ - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      throw FailureStop(kDiskReadError, where);
    } else if (errno != EINTR) {
      StopWithErrno(errno, where);
    }
  }
}

void RecordFile::Close(Location where) { CloseChecked(fd_, where); }

}  // namespace mview

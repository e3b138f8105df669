#include "files/text_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "files/byte_scan.h"
#include "files/sauce.h"
#include "files/descriptor_source.h"

namespace mview {
namespace {

constexpr uint8_t kCr = 13, kLf = 10, kEndOfFile = 26;

// Closes `fd`, which is then no longer the file's, whatever the outcome.
void CloseChecked(int& fd, Location where) {
  int closing = fd;
  fd = -1;
  if (closing >= 0 && close(closing) != 0 && errno != EINTR) StopWithErrno(errno, where);
}

}  // namespace

// Every line lies in storage with room behind it: for the marking, which
// reads whole blocks, and for whoever takes a line's runs.
constexpr size_t kRoomBehind = std::max(kMarkBlock, PaddedBytes::kRoom);

// Enough words for a search from any position up to `bytes`: the word
// holding it and the next.
size_t WordsFor(size_t bytes) { return bytes / 64 + 2; }

size_t MarkedBytes::Count(size_t from) const {
  return CountBitsBetween(bits_, first_bit_ + from, first_bit_ + size_);
}

TextFile::TextFile(size_t longest_line, ByteSet first, ByteSet second)
    : longest_line_(longest_line), first_(first), second_(second) {}

namespace {

// The order of the bitmaps in bits_ and line_bits_.
enum Mark : size_t { kBreaks, kLfOfCrLf, kFirst, kSecond };

LineMarks MarksIn(const std::unique_ptr<uint64_t[]> (&bits)[4]) {
  return {bits[kBreaks].get(), bits[kLfOfCrLf].get(), bits[kFirst].get(), bits[kSecond].get()};
}

}  // namespace

void PageAlignedDelete::operator()(uint8_t* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kPage});
}

namespace {

// The buffers of the last text file of a thread to go, kept for its next:
// a file read in a few reads would otherwise spend as long on fresh pages
// for them as on its bytes.
struct SpareBuffers {
  size_t longest_line = 0;
  std::unique_ptr<uint8_t[], PageAlignedDelete> buffer;
  std::unique_ptr<uint64_t[]> bits[4];
  std::unique_ptr<uint8_t[]> line;
  std::unique_ptr<uint64_t[]> line_bits[4];
  std::unique_ptr<TextLine[]> lines;
};
thread_local SpareBuffers spare_buffers;

// Moves each of `from` to `to`.
template <typename T>
void MoveAll(std::unique_ptr<T[]> (&from)[4], std::unique_ptr<T[]> (&to)[4]) {
  for (size_t i = 0; i < 4; ++i) to[i] = std::move(from[i]);
}

}  // namespace

TextFile::~TextFile() {
  SpareBuffers& spare = spare_buffers;
  if (buffer_ && !spare.buffer) {
    spare.longest_line = longest_line_;
    spare.buffer = std::move(buffer_);
    MoveAll(bits_, spare.bits);
    spare.line = std::move(line_);
    MoveAll(line_bits_, spare.line_bits);
    spare.lines = std::move(lines_);
  }
}

void TextFile::Open(const std::string& path, Location where, std::optional<uint64_t> text_end) {
  std::unique_ptr<DescriptorSource> source = DescriptorSource::Named(path, where);
  DescriptorSource* descriptor = source.get();
  Open(std::move(source), text_end);
  descriptor_ = descriptor;
}

void TextFile::OpenStandardInput(Location where) {
  std::unique_ptr<DescriptorSource> source = DescriptorSource::StandardInput(where);
  DescriptorSource* descriptor = source.get();
  Open(std::move(source));
  descriptor_ = descriptor;
}

void TextFile::Open(std::unique_ptr<ByteSource> source, std::optional<uint64_t> text_end) {
  source_ = std::move(source);
  descriptor_ = nullptr;
  fault_ = SourceRead::kEnd;
  // A source read from its end before it is drawn (a named file, a stored
  // entry) ends where the text before its SAUCE record does.
  if (text_end) {
    left_ = *text_end;
  } else {
    const std::optional<Sauce> sauce = ReadSauceOf(*source_);
    left_ = sauce ? sauce->text_size : std::numeric_limits<uint64_t>::max();
  }
  SpareBuffers& spare = spare_buffers;
  if (!buffer_ && spare.buffer && spare.longest_line == longest_line_) {
    // Their marks of another file's bytes mean nothing here: every mark
    // read is of a byte read since, or is past the search's limit.
    buffer_ = std::move(spare.buffer);
    MoveAll(spare.bits, bits_);
    line_ = std::move(spare.line);
    MoveAll(spare.line_bits, line_bits_);
    lines_ = std::move(spare.lines);
  }
  if (!buffer_) {
    // Neither is cleared, as the buffers of an earlier file are not: a
    // byte past the data is read only by whole-block loads whose marks of
    // it are never used, and a mark only where a byte was read since or
    // past the search's limit. Clearing them would cost each start a
    // hundred fresh pages.
    buffer_.reset(new (std::align_val_t{PageAlignedDelete::kPage})
                      uint8_t[kBufferSize + kRoomBehind]);
    for (auto& bits : bits_) bits = std::make_unique_for_overwrite<uint64_t[]>(WordsFor(kBufferSize));
    line_ = std::make_unique<uint8_t[]>(longest_line_ + kRoomBehind);
    for (auto& bits : line_bits_) bits = std::make_unique<uint64_t[]>(WordsFor(longest_line_));
    lines_ = std::make_unique<TextLine[]>(kMaxLinesAtOnce);
  }
  begin_ = end_ = buffer_.get();
  eof_ = false;
  in_line_ = false;
  skip_lf_ = false;
}

TextFile::Filled TextFile::Fill(Location where) {
  if (begin_ < end_) return Filled::kData;
  if (eof_ || !source_) return Filled::kEnd;
  for (;;) {
    const SourceResult got = left_ == 0 ? SourceResult{}
                                        : source_->Read(buffer_.get(), static_cast<size_t>(std::min<uint64_t>(kBufferSize, left_)));
    switch (got.what) {
      case SourceRead::kData:
        left_ -= got.size;
        ++reads_;
        begin_ = buffer_.get();
        end_ = buffer_.get() + got.size;
        file_end_ = MarkLines(begin_, got.size, first_, second_, skip_lf_, MarksIn(bits_));
        if (skip_lf_) {
          skip_lf_ = false;
          if (*begin_ == kLf) ++begin_;
          if (begin_ == end_) continue;
        }
        return Filled::kData;
      case SourceRead::kEnd:
        eof_ = true;
        return Filled::kEnd;
      case SourceRead::kNotYet:
        return Filled::kNotYet;
      case SourceRead::kReadError:
        eof_ = true;
        StopWithErrno(got.error, where);
      case SourceRead::kDamaged:
      case SourceRead::kEncrypted:
        // No failure of the machine: the data ends here, and Close() says
        // why.
        eof_ = true;
        fault_ = got.what;
        return Filled::kEnd;
    }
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
  const size_t stop = NextSetBit(bits_[kBreaks].get(), at, filled);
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
  const uint64_t* ends = bits_[kBreaks].get();
  const uint64_t* first = bits_[kFirst].get();
  const uint64_t* second = bits_[kSecond].get();
  const size_t filled = static_cast<size_t>(end_ - buffer);
  size_t at = static_cast<size_t>(begin_ - buffer);  // where the next line starts
  const uint64_t* crlf = bits_[kLfOfCrLf].get();
  // A line end before `plain` is a CR or an LF with a byte after it in the
  // buffer: the line lies whole, and its end is one byte, or two where the
  // LF of a CR LF follows. The first byte 26, and a CR last in the buffer,
  // are looked at byte by byte.
  const size_t plain = std::min(file_end_, filled - 1);
  size_t count = 0;
  // Sets begin_ past the lines taken and gives their number.
  auto taken = [&] {
    begin_ = buffer_.get() + at;
    return count;
  };
  for (size_t base = at / 64 * 64; base < filled; base += 64) {
    uint64_t word = ends[base / 64] & ~crlf[base / 64];  // a line's end, or a byte 26
    if (base < at) word &= ~uint64_t{0} << (at - base);
    for (; word != 0; word &= word - 1) {
      const size_t stop = base + static_cast<size_t>(__builtin_ctzll(word));
      const size_t n = stop - at;
      if (stop < plain) {
        lines_[count++] = TextLine(buffer + at, n < max ? n : max, first, second, at);
        at = stop + 1 + (crlf[(stop + 1) / 64] >> ((stop + 1) % 64) & 1);
        if (count == max_lines) return taken();
        continue;
      }
      if (stop >= filled) return taken();
      const uint8_t byte = buffer[stop];
      if (byte == kEndOfFile && stop == at) return taken();  // it stays for the end test
      if (byte == kCr && stop + 1 == filled) {
        return taken();  // whether an LF follows is not known yet
      }
      lines_[count++] = TextLine(buffer + at, n < max ? n : max, first, second, at);
      const bool crlf_here = byte == kCr && (crlf[(stop + 1) / 64] >> ((stop + 1) % 64) & 1) != 0;
      at = byte == kEndOfFile ? stop : crlf_here ? stop + 2 : stop + 1;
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
  MarkLines(line_.get(), line_length_, first_, second_, false, MarksIn(line_bits_));
  lines_[0] =
      TextLine(line_.get(), line_length_, line_bits_[kFirst].get(), line_bits_[kSecond].get(), 0);
  return {lines_.get(), 1};
}

UnreadBytes TextFile::Unread() const {
  const uint8_t* const buffer = buffer_.get();
  const uint64_t* const marks[4] = {bits_[kBreaks].get(), bits_[kLfOfCrLf].get(),
                                    bits_[kFirst].get(), bits_[kSecond].get()};
  const size_t at = static_cast<size_t>(begin_ - buffer);
  const size_t filled = static_cast<size_t>(end_ - buffer);
  const size_t end = std::max(at, std::min(filled, file_end_));
  return UnreadBytes(buffer, at, end, end < filled, marks);
}

void TextFile::Consume(size_t to) {
  begin_ = buffer_.get() + to;
  if (to == 0 || begin_[-1] != kCr) return;
  if (begin_ == end_) {
    skip_lf_ = true;
  } else if (*begin_ == kLf) {
    ++begin_;
  }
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

void TextFile::Close(Location where) {
  const int err = descriptor_ != nullptr ? descriptor_->Close() : 0;
  descriptor_ = nullptr;
  source_.reset();
  if (err != 0) StopWithErrno(err, where);
  if (fault_ != SourceRead::kEnd) {
    const bool encrypted = fault_ == SourceRead::kEncrypted;
    fault_ = SourceRead::kEnd;
    throw DataFault{encrypted};
  }
}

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

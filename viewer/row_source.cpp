#include "viewer/row_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/failure.h"
#include "viewer/display.h"
#include "viewer/markup.h"

namespace mview {
namespace {

// Where the first CR, LF or 26 of `bytes[0, size)` is, or `size`: eight
// bytes at a time, a byte equal to one of them making a zero byte of the
// word xor its pattern (false hits lie only above a true one).
size_t FindLineEnd(const uint8_t* bytes, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  auto has_zero = [](uint64_t x) { return ((x - kOnes) & ~x & kTops) != 0; };
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    if (has_zero(w ^ (kOnes * 13)) || has_zero(w ^ (kOnes * 10)) || has_zero(w ^ (kOnes * 26))) {
      break;
    }
  }
  for (; i < size; ++i) {
    if (bytes[i] == 13 || bytes[i] == 10 || bytes[i] == 26) return i;
  }
  return size;
}

}  // namespace

FileRows::FileRows(const std::string& path) : block_(new uint8_t[kBlock]) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) StopWithErrno(errno, where::kViewOpen);
  struct stat st;
  if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd_);
    fd_ = -1;
    StopWithErrno(err, where::kViewOpen);
  }
}

FileRows::~FileRows() {
  if (fd_ >= 0) close(fd_);
}

void FileRows::Refill(uint64_t offset) {
  for (;;) {
    const ssize_t n = pread(fd_, block_.get(), kBlock, static_cast<off_t>(offset));
    if (n >= 0) {
      block_start_ = offset;
      block_size_ = static_cast<size_t>(n);
      return;
    }
    if (errno != EINTR) StopWithErrno(errno, where::kViewReadLine);
  }
}

int FileRows::ByteAt(uint64_t offset) {
  if (offset < block_start_ || offset >= block_start_ + block_size_) Refill(offset);
  return offset < block_start_ + block_size_ ? block_[offset - block_start_] : -1;
}

void FileRows::NoteCheckpoint() {
  if (line_ % spacing_ != 0 || line_ / spacing_ != static_cast<int64_t>(checkpoints_.size())) {
    return;
  }
  checkpoints_.push_back(offset_);
  if (checkpoints_.size() > kMostCheckpoints) {
    // Every other one goes, the first kept: lines 0, 2 S, 4 S, ...
    size_t kept = 0;
    for (size_t k = 0; k < checkpoints_.size(); k += 2) checkpoints_[kept++] = checkpoints_[k];
    checkpoints_.resize(kept);
    spacing_ *= 2;
  }
}

void FileRows::Seek(int64_t n) {
  if (count_) n = std::min(n, *count_);
  n = std::max<int64_t>(n, 0);
  const int64_t k =
      checkpoints_.empty()
          ? 0
          : std::min<int64_t>(n / spacing_, static_cast<int64_t>(checkpoints_.size()) - 1);
  // From the checkpoint before it, unless the line at hand is nearer.
  if (!(line_ <= n && line_ >= k * spacing_)) {
    offset_ = checkpoints_.empty() ? 0 : checkpoints_[static_cast<size_t>(k)];
    line_ = k * spacing_;
  }
  std::span<const uint8_t> skipped;
  while (line_ < n && Next(skipped)) {
  }
}

bool FileRows::Next(std::span<const uint8_t>& line) {
  if (count_ && line_ >= *count_) return false;
  const int first = ByteAt(offset_);
  if (first < 0 || first == 26) {
    count_ = line_;
    return false;
  }
  NoteCheckpoint();
  uint64_t pos = offset_;
  size_t n = 0;
  int end = -1;  // the byte that ends the line; -1 the end of the data
  for (;;) {
    if (ByteAt(pos) < 0) break;
    const uint8_t* bytes = block_.get() + (pos - block_start_);
    const size_t available = static_cast<size_t>(block_start_ + block_size_ - pos);
    const size_t k = FindLineEnd(bytes, available);
    const size_t take = std::min(k, kLongestLine - n);
    std::memcpy(line_bytes_ + n, bytes, take);
    n += take;
    pos += k;
    if (k < available) {
      end = bytes[k];
      break;
    }
  }
  if (end == 13) {
    ++pos;
    if (ByteAt(pos) == 10) ++pos;
  } else if (end == 10) {
    ++pos;
  }  // a 26 stays, to end the file at the next line
  offset_ = pos;
  ++line_;
  line = std::span<const uint8_t>(line_bytes_, n);
  return true;
}

SourceRows::SourceRows(std::function<std::unique_ptr<ByteSource>()> open,
                       std::function<void(const DataFault&)> on_fault,
                       std::optional<uint64_t> text_end)
    : open_(std::move(open)),
      on_fault_(std::move(on_fault)),
      text_end_(text_end),
      file_(kLongestLine) {
  file_.Open(open_(), text_end_);
}

void SourceRows::Seek(int64_t n) {
  if (count_) n = std::min(n, *count_);
  n = std::max<int64_t>(n, 0);
  if (n < line_) {
    file_.Open(open_(), text_end_);  // decoded again from the start
    line_ = 0;
  }
  std::span<const uint8_t> skipped;
  while (line_ < n && Next(skipped)) {
  }
}

bool SourceRows::Next(std::span<const uint8_t>& line) {
  if (count_ && line_ >= *count_) return false;
  if (file_.AtEnd(where::kViewEndTest)) {
    if (!count_ && file_.fault() != SourceRead::kEnd && on_fault_) {
      on_fault_(DataFault{file_.fault() == SourceRead::kEncrypted});
    }
    count_ = line_;
    return false;
  }
  const size_t n = file_.ReadLine(line_bytes_, kLongestLine, where::kViewReadLine);
  ++line_;
  line = std::span<const uint8_t>(line_bytes_, n);
  return true;
}

InputRows::InputRows(size_t kept) : most_(kept), file_(kLongestLine) {
  file_.OpenStandardInput(where::kViewOpen);
}

bool InputRows::ReadMore() {
  if (count_) return false;
  for (;;) {
    if (file_.AtEnd(where::kViewEndTest)) {
      count_ = first_ + static_cast<int64_t>(lines_.size());
      return false;
    }
    const std::span<const TextLine> lines = file_.ReadLines(where::kViewReadLine, 256);
    if (lines.empty()) {
      // A pipe's data not come yet: the read waited a while.
      if (GiveUp()) return false;
      continue;
    }
    // Each line's bytes and about what a string of them costs besides.
    constexpr size_t kPerLine = sizeof(std::string);
    for (const TextLine& line : lines) {
      lines_.emplace_back(reinterpret_cast<const char*>(line.bytes()), line.size());
      bytes_ += line.size() + kPerLine;
    }
    while (bytes_ > most_ && lines_.size() > 1) {
      bytes_ -= lines_.front().size() + kPerLine;
      lines_.pop_front();
      ++first_;
    }
    return true;
  }
}

void InputRows::Seek(int64_t n) {
  ClearStopped();
  // Read up to it (or to the end): the lines before the first kept are gone.
  while (n >= first_ + static_cast<int64_t>(lines_.size()) && ReadMore()) {
  }
  line_ = std::clamp(n, first_, first_ + static_cast<int64_t>(lines_.size()));
}

bool InputRows::Next(std::span<const uint8_t>& line) {
  while (line_ >= first_ + static_cast<int64_t>(lines_.size())) {
    if (stopped() || !ReadMore()) return false;
  }
  line_ = std::max(line_, first_);
  const std::string& kept = lines_[static_cast<size_t>(line_ - first_)];
  line = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kept.data()), kept.size());
  ++line_;
  return true;
}

}  // namespace mview

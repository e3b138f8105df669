// Text files read line by line through a fixed buffer.
#ifndef MVIEW_FILES_TEXT_FILE_H_
#define MVIEW_FILES_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/byte_scan.h"
#include "files/failure.h"

namespace mview {

/// A line read by TextFile::ReadLines(), with where the bytes of its file's
/// two mark sets lie in it. Valid until the file's next read.
class TextLine {
 public:
  TextLine() = default;
  TextLine(const uint8_t* bytes, size_t size, const uint64_t* mark_bits, const uint64_t* flag_bits,
           size_t first_bit)
      : bytes_(bytes),
        size_(size),
        mark_bits_(mark_bits),
        flag_bits_(flag_bits),
        first_bit_(first_bit) {}

  /// The line's bytes, with kMarkBlock more past its end that may be read.
  const uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  /// The first position at or after `from` that holds a marked byte, or
  /// size(). `from` is at most size().
  size_t NextMark(size_t from) const {
    return NextSetBit(mark_bits_, first_bit_ + from, first_bit_ + size_) - first_bit_;
  }
  /// How many bytes from `from` on are marked, or flagged; whether two
  /// flagged bytes among them are next to each other.
  size_t CountMarks(size_t from) const {
    return CountBitsBetween(mark_bits_, first_bit_ + from, first_bit_ + size_);
  }
  size_t CountFlags(size_t from) const {
    return CountBitsBetween(flag_bits_, first_bit_ + from, first_bit_ + size_);
  }
  bool AdjacentFlags(size_t from) const {
    return AnyAdjacentBits(flag_bits_, first_bit_ + from, first_bit_ + size_);
  }

  /// The bytes from the start of `first` to the end of `last`, line ends
  /// between them and all, as one line. Both come from one ReadLines()
  /// call, `last` no earlier than `first`.
  static TextLine Joined(const TextLine& first, const TextLine& last) {
    return TextLine(first.bytes_, last.first_bit_ + last.size_ - first.first_bit_, first.mark_bits_,
                    first.flag_bits_, first.first_bit_);
  }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  const uint64_t* mark_bits_ = nullptr;
  const uint64_t* flag_bits_ = nullptr;
  size_t first_bit_ = 0;
};

/// A line ends at CR, at CR LF, or at LF alone. Byte 26 or the end of the
/// data ends the file. Every operation takes the failure stop at `where`
/// when it fails.
class TextFile {
 public:
  static constexpr size_t kBufferSize = size_t{64} * 1024;

  /// Lines from ReadLines() tell where the bytes of `marks` lie in them,
  /// and the bytes of `flags`.
  explicit TextFile(ByteSet marks = {0, 0, 0}, ByteSet flags = {0, 0, 0})
      : sets_{kLineEnds, marks, flags} {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  /// Opens `path` read-only; a directory is refused with error 5.
  void Open(const std::string& path, Location where);
  /// True at a byte 26 or at the end of the data.
  bool AtEnd(Location where) {
    if (begin_ < end_) return *begin_ == 26;
    return AtEndAfterRead(where);
  }
  /// Copies up to `max` bytes of the next line into `line` and moves past
  /// the line end; the rest of a longer line is skipped. Returns the length.
  /// At the end of the file the line is empty.
  size_t ReadLine(uint8_t* line, size_t max, Location where);
  /// ReadLine for as many lines as are at hand, up to kMaxLinesAtOnce:
  /// the lines that lie whole in the buffer, or else the next line alone,
  /// copied into the file's own storage. Stops before a byte 26. `max` is
  /// at most kMaxViewLine. Like ReadLine, for use after AtEnd() says no.
  std::span<const TextLine> ReadLines(size_t max, Location where);
  void Close(Location where);

  static constexpr size_t kMaxViewLine = 255;
  static constexpr size_t kMaxLinesAtOnce = 1024;

 private:
  /// Makes at least one byte available unless the data has ended.
  bool Fill(Location where);
  bool AtEndAfterRead(Location where);
  /// Puts the lines that lie whole in the buffer, with their line ends, in
  /// lines_, taken one bit of the line-end set at a time; gives how many.
  size_t TakeWholeLines(size_t max);

  static constexpr size_t kBufferWords = kBufferSize / 64 + 2;
  static constexpr size_t kLineWords = (kMaxViewLine + 1) / 64 + 2;

  static constexpr ByteSet kLineEnds = {13, 10, 26};

  ByteSet sets_[kMarkSets];  // line ends, marks, flags
  int fd_ = -1;
  bool eof_ = false;
  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  // The buffer holds kBufferSize bytes and kMarkBlock more, for the rest of
  // a last mark block and for reading past a line's end. With it go one bit
  // a byte for each set, and two words to spare for a search that starts at
  // the buffer's end.
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<uint64_t[]> bits_[kMarkSets];
  // A line that does not lie whole in the buffer is copied here.
  uint8_t line_[kMaxViewLine + 1 + kMarkBlock] = {};
  uint64_t line_bits_[kMarkSets][kLineWords] = {};
  std::unique_ptr<TextLine[]> lines_;
};

/// A file of fixed-size records.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  /// Opens `path` for reading, as a file of records of `record_size` bytes.
  void Open(const std::string& path, size_t record_size, Location where);
  void Seek(size_t record_number, Location where);
  /// Reads one record; fewer bytes than a record left fails with 100.
  void Read(uint8_t* record, Location where);
  void Close(Location where);

 private:
  int fd_ = -1;
  size_t record_size_ = 0;
};

}  // namespace mview

#endif  // MVIEW_FILES_TEXT_FILE_H_

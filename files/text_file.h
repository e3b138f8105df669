// Text files read line by line through a fixed buffer, from any byte
// source (files/byte_source.h): a named file, standard input, an entry of an
// archive.
//
// What the file hands out (TextLine, UnreadBytes, and MarkedBytes of
// either) points into its buffer and lives until the file's next read. A
// read happens only in AtEnd() when nothing is left unread, in ReadLines()
// and in ReadLine(): so everything handed out ends at the first of those
// calls once Unread() is empty, and stays valid across any call while
// bytes are left unread.
#ifndef MVIEW_FILES_TEXT_FILE_H_
#define MVIEW_FILES_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/padded_bytes.h"
#include "files/bit_search.h"
#include "files/byte_set.h"
#include "files/byte_source.h"
#include "files/failure.h"

namespace mview {

class DescriptorSource;

/// Where the bytes of one chosen set lie in a stretch of a file's bytes:
/// positions count from the stretch's start, up to its size.
class MarkedBytes {
 public:
  MarkedBytes(const uint64_t* bits, size_t first_bit, size_t size)
      : bits_(bits), first_bit_(first_bit), size_(size) {}

  /// The first marked position at or after `from` (at most the size), or
  /// the size.
  size_t Next(size_t from) const {
    return NextSetBit(bits_, first_bit_ + from, first_bit_ + size_) - first_bit_;
  }
  /// How many positions from `from` on are marked.
  size_t Count(size_t from) const;
  /// The marks of the 64 positions from `from` on (`from` below the size),
  /// bit k for position from + k, those at or past the size clear.
  uint64_t Window(size_t from) const {
    const size_t bit = first_bit_ + from;
    const size_t shift = bit % 64;
    const uint64_t* word = bits_ + bit / 64;
    uint64_t window = word[0] >> shift;
    if (shift != 0) window |= word[1] << (64 - shift);
    const size_t left = size_ - from;
    return left >= 64 ? window : window & ((uint64_t{1} << left) - 1);
  }

 private:
  const uint64_t* bits_;  // one bit a byte, from the file's buffer on
  size_t first_bit_;
  size_t size_;
};

/// A line read by TextFile::ReadLines(), with where the bytes of its file's
/// two chosen sets lie in it. Valid until the file's next read (see the
/// top of this file).
class TextLine {
 public:
  TextLine() = default;
  TextLine(const uint8_t* bytes, size_t size, const uint64_t* first_bits,
           const uint64_t* second_bits, size_t first_bit)
      : bytes_(bytes),
        size_(size),
        first_bits_(first_bits),
        second_bits_(second_bits),
        first_bit_(first_bit) {}

  const uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  std::span<const uint8_t> span() const { return {bytes_, size_}; }
  /// Bytes [from, to) of the line, which has room behind it.
  PaddedBytes Run(size_t from, size_t to) const {
    return PaddedBytes::WithRoomBehind(bytes_ + from, to - from);
  }

  /// The bytes of the file's first set, and of its second.
  MarkedBytes first() const { return MarkedBytes(first_bits_, first_bit_, size_); }
  MarkedBytes second() const { return MarkedBytes(second_bits_, first_bit_, size_); }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  const uint64_t* first_bits_ = nullptr;
  const uint64_t* second_bits_ = nullptr;
  size_t first_bit_ = 0;
};

/// The bytes of a file's buffer not read yet, with the marks the file made
/// of them when it read them, for a reader that walks them 64 bytes at a
/// time. Positions count from base(), the buffer's first byte: the bytes
/// are [begin(), end()), where end() is the buffer's end or the byte 26
/// that ends the file (ends_file()). The marks of the bytes [64 i, 64 i +
/// 64) are the words Breaks(i) (CR and LF), LfOfCrLf(i) (the LF of each CR
/// LF, one that follows a CR of the read before too), First(i) and
/// Second(i) (the file's two chosen sets); their bits for bytes outside
/// [begin(), end()) mean nothing. The bytes from base() on are readable up
/// to end() rounded up to 64, and PaddedBytes::kRoom past that. Valid until
/// the file's next read or Consume().
class UnreadBytes {
 public:
  UnreadBytes(const uint8_t* base, size_t begin, size_t end, bool ends_file,
              const uint64_t* const (&marks)[4])
      : base_(base),
        begin_(begin),
        end_(end),
        ends_file_(ends_file),
        marks_{marks[0], marks[1], marks[2], marks[3]} {}

  const uint8_t* base() const { return base_; }
  size_t begin() const { return begin_; }
  size_t end() const { return end_; }
  bool empty() const { return begin_ == end_; }
  bool ends_file() const { return ends_file_; }
  const uint64_t& Breaks(size_t i) const { return marks_[0][i]; }
  const uint64_t& LfOfCrLf(size_t i) const { return marks_[1][i]; }
  const uint64_t& First(size_t i) const { return marks_[2][i]; }
  const uint64_t& Second(size_t i) const { return marks_[3][i]; }

 private:
  const uint8_t* base_;
  size_t begin_;
  size_t end_;
  bool ends_file_;
  const uint64_t* marks_[4];
};

/// Frees a text file's buffer, which lies at a page boundary (TextFile).
struct PageAlignedDelete {
  static constexpr size_t kPage = 4096;
  void operator()(uint8_t* bytes) const;
};

/// A line ends at CR, at CR LF, or at LF alone. Byte 26 or the end of the
/// data ends the file. Every operation takes the failure stop at `where`
/// when it fails. Reads go through a buffer of kBufferSize bytes, so that
/// memory stays the same whatever the file's size.
class TextFile {
 public:
  static constexpr size_t kBufferSize = size_t{256} * 1024;
  static constexpr size_t kMaxLinesAtOnce = 1024;

  /// Lines from ReadLines() keep at most `longest_line` bytes and tell
  /// where the bytes of `first` and of `second` lie in them.
  explicit TextFile(size_t longest_line, ByteSet first = ByteSet(0), ByteSet second = ByteSet(0));
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  /// Reads `source` from its start: every kind of source takes this one
  /// path. A source that can be read from its end (ByteSource::ReadAt) and
  /// holds a SAUCE record (files/sauce.h) ends where its text does: the
  /// record, its comments and the byte 26 before them are never read. A
  /// read that fails takes the failure stop at the caller's location, with
  /// its errno. Damaged or encrypted data (kDamaged, kEncrypted: an entry of
  /// an archive) ends the file there, the bytes before it handed out, and
  /// Close() throws DataFault (files/failure.h) for it.
  /// `text_end`, when given, is where the text ends as the caller found it
  /// from the same record (its text_size, or UINT64_MAX for no record): the
  /// record is then not read again.
  void Open(std::unique_ptr<ByteSource> source, std::optional<uint64_t> text_end = std::nullopt);
  /// Opens `path` read-only; a directory is refused with error 5.
  void Open(const std::string& path, Location where,
            std::optional<uint64_t> text_end = std::nullopt);
  /// Reads standard input (a copy of descriptor 0, which stays open).
  void OpenStandardInput(Location where);
  /// The two sets the file marks, as it was made with them.
  ByteSet first_set() const { return first_; }
  ByteSet second_set() const { return second_; }
  /// True at a byte 26 or at the end of the data. False, too, while data
  /// from a pipe or a terminal has not come yet.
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
  /// copied into the file's own storage. Stops before a byte 26. Like
  /// ReadLine, for use after AtEnd() says no. Reads at most once: a line
  /// longer than a read, or data not yet there (a silent pipe, a signal),
  /// gives no lines for now, so that the caller hears from the file at least
  /// once per read; calling again goes on.
  std::span<const TextLine> ReadLines(Location where, size_t max_lines = kMaxLinesAtOnce);
  /// The bytes of the buffer not read yet, with their marks: for use after
  /// AtEnd() says no, between whole lines or after a Consume(). Reads
  /// nothing.
  UnreadBytes Unread() const;
  /// Moves past the unread bytes before position `to` of Unread(), as if
  /// read; a CR last among them takes the LF after it, in this read or the
  /// next, for its own.
  void Consume(size_t to);
  /// Closes the file: the failure stop of a failed close at `where`; then
  /// DataFault when its data ended damaged or encrypted.
  void Close(Location where);
  /// kDamaged or kEncrypted when the data ended in that fault, else kEnd.
  SourceRead fault() const { return fault_; }
  /// How many reads have brought data, for callers that look up at each.
  size_t reads() const { return reads_; }

 private:
  // Makes at least one byte available, or says the data has ended or has not
  // come yet (a source that is waited for, after its wait or a signal).
  enum class Filled { kData, kEnd, kNotYet };
  Filled Fill(Location where);
  bool AtEndAfterRead(Location where);
  // Copies the line's bytes from the buffer up to its end or the buffer's,
  // at most `max` in all; true when its end is in the buffer.
  bool TakePartOfLine(uint8_t* line, size_t max, size_t& length);
  // Moves past the line end at begin_.
  void StepPastLineEnd();
  // Puts the lines that lie whole in the buffer, with their line ends, in
  // lines_, taken one bit of the line-end set at a time; gives how many.
  size_t TakeWholeLines(size_t max_lines);

  // The bitmaps of a buffer's marks: line ends (CR, LF and the first byte
  // 26), the LF of each CR LF, the first chosen set, the second.
  static constexpr size_t kMarks = 4;

  size_t longest_line_;
  ByteSet first_;
  ByteSet second_;
  std::unique_ptr<ByteSource> source_;
  uint64_t left_ = 0;  // bytes of the source to read before the text ends
  // The source when it is a descriptor of the file's own, whose close is
  // checked.
  DescriptorSource* descriptor_ = nullptr;
  bool eof_ = false;
  SourceRead fault_ = SourceRead::kEnd;
  size_t reads_ = 0;
  bool in_line_ = false;  // a line longer than the buffer is being copied
  size_t line_length_ = 0;
  bool skip_lf_ = false;  // a CR ended the last read: an LF first is its
  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  // The buffer, at a page boundary (the kernel's copy into a buffer that
  // starts a few bytes past one runs four times slower on some processors),
  // with room behind it for the marking's whole blocks; one bit
  // a byte for each of the marks, with words to spare for a search that
  // starts at the buffer's end. All are made in one pass when the buffer is
  // filled (MarkLines()), with the place of its first byte 26 (or its end).
  std::unique_ptr<uint8_t[], PageAlignedDelete> buffer_;
  std::unique_ptr<uint64_t[]> bits_[kMarks];
  size_t file_end_ = 0;
  // A line that does not lie whole in the buffer is copied here.
  std::unique_ptr<uint8_t[]> line_;
  std::unique_ptr<uint64_t[]> line_bits_[kMarks];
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

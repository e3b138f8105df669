// Text files read line by line through a fixed buffer.
#ifndef MVIEW_FILES_TEXT_FILE_H_
#define MVIEW_FILES_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/failure.h"

namespace mview {

/// A line ends at CR, at CR LF, or at LF alone. Byte 26 or the end of the
/// data ends the file. Every operation takes the failure stop at `where`
/// when it fails.
class TextFile {
 public:
  static constexpr size_t kBufferSize = size_t{64} * 1024;

  TextFile() = default;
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
  /// ReadLine into the file's own storage: the line stays valid until the
  /// next read, and 16 bytes past its end may be read. `max` is at most
  /// kMaxViewLine.
  std::string_view ReadLineView(size_t max, Location where);
  void Close(Location where);

  static constexpr size_t kMaxViewLine = 255;

 private:
  /// Makes at least one byte available unless the data has ended.
  bool Fill(Location where);
  bool AtEndAfterRead(Location where);

  int fd_ = -1;
  bool eof_ = false;
  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;
  uint8_t line_[kMaxViewLine + 16] = {};  // padded for scanning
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

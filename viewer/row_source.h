// The lines of a file by number, for a view that may show any of them at
// any time: read again from the file as they come into view, so that
// memory stays flat whatever the file's size.
//
// A named file is read from checkpoints: the place of every S-th line, S
// doubling (and every other checkpoint dropped) whenever more than
// kMostCheckpoints would be kept, so that a line is found by reading at
// most S lines from the one before it. Each line is what the text file
// reading gives (files/text_file.h): ended by CR, CR LF or LF alone, cut
// to its first 255 bytes; byte 26 ends the file. Standard input cannot be
// read again: its lines are kept as they come, the last kKeptInput bytes
// of them.
#ifndef MVIEW_VIEWER_ROW_SOURCE_H_
#define MVIEW_VIEWER_ROW_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/byte_source.h"
#include "files/text_file.h"

namespace mview {

class RowSource {
 public:
  virtual ~RowSource() = default;
  /// Makes line `n` (from 0) the next one Next() gives; a line before the
  /// first kept goes to the first kept.
  virtual void Seek(int64_t n) = 0;
  /// The next line, valid until the next call; false past the last line.
  virtual bool Next(std::span<const uint8_t>& line) = 0;
  /// The number of the line the next Next() gives.
  virtual int64_t at() const = 0;
  /// How many lines the file has, once its end has been read.
  virtual std::optional<int64_t> count() const = 0;
  /// The first line still kept: 0 but for standard input.
  virtual int64_t first_kept() const { return 0; }

  /// While set, a read that waits for data not yet there (a silent pipe)
  /// asks `stop` each time it has waited a while, and gives up when it
  /// says so: Seek() and Next() then end early, and stopped() says why
  /// until the next Seek(). Null: reads wait for as long as it takes.
  void set_stop(const std::function<bool()>* stop) { stop_ = stop; }
  bool stopped() const { return stopped_; }

 protected:
  // A read has waited: whether to give up, as the user's word says.
  bool GiveUp() {
    stopped_ = stopped_ || (stop_ != nullptr && *stop_ && (*stop_)());
    return stopped_;
  }
  void ClearStopped() { stopped_ = false; }

 private:
  const std::function<bool()>* stop_ = nullptr;
  bool stopped_ = false;
};

class FileRows final : public RowSource {
 public:
  static constexpr size_t kMostCheckpoints = 4096;
  static constexpr size_t kBlock = size_t{256} * 1024;

  /// Opens `path` read-only; a failure stop at the display's locations.
  explicit FileRows(const std::string& path);
  ~FileRows() override;
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

  void Seek(int64_t n) override;
  bool Next(std::span<const uint8_t>& line) override;
  int64_t at() const override { return line_; }
  std::optional<int64_t> count() const override { return count_; }

  /// The lines between two checkpoints, and how many are kept.
  int64_t spacing() const { return spacing_; }
  size_t checkpoints() const { return checkpoints_.size(); }

 private:
  // The byte at `offset`, reading the block it lies in; -1 past the data.
  int ByteAt(uint64_t offset);
  void Refill(uint64_t offset);
  void NoteCheckpoint();

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t block_start_ = 0;
  size_t block_size_ = 0;
  uint64_t offset_ = 0;  // where line_ starts
  int64_t line_ = 0;
  std::optional<int64_t> count_;
  std::vector<uint64_t> checkpoints_;  // where lines 0, S, 2 S, ... start
  int64_t spacing_ = 1;
  uint8_t line_bytes_[256];
};

/// The lines of bytes that cannot be read again but from their start (an
/// archive's entry, decoded anew by `open` at each call): a line before
/// the one at hand is found by reading again from the start. Data that
/// ends damaged or encrypted ends the lines there and is told to
/// `on_fault`, once.
class SourceRows final : public RowSource {
 public:
  /// `text_end`, where the bytes' look found their text's end
  /// (FileLook::text_end): their SAUCE record is not read again at each
  /// opening.
  explicit SourceRows(std::function<std::unique_ptr<ByteSource>()> open,
                      std::function<void(const DataFault&)> on_fault = {},
                      std::optional<uint64_t> text_end = std::nullopt);

  void Seek(int64_t n) override;
  bool Next(std::span<const uint8_t>& line) override;
  int64_t at() const override { return line_; }
  std::optional<int64_t> count() const override { return count_; }

 private:
  std::function<std::unique_ptr<ByteSource>()> open_;
  std::function<void(const DataFault&)> on_fault_;
  std::optional<uint64_t> text_end_;
  TextFile file_;
  int64_t line_ = 0;
  std::optional<int64_t> count_;
  uint8_t line_bytes_[256];
};

class InputRows final : public RowSource {
 public:
  static constexpr size_t kKeptInput = size_t{64} << 20;

  /// Standard input, read as the view needs its lines. `kept` bytes of
  /// lines are kept at most (a test may ask for fewer).
  explicit InputRows(size_t kept = kKeptInput);

  void Seek(int64_t n) override;
  bool Next(std::span<const uint8_t>& line) override;
  int64_t at() const override { return line_; }
  std::optional<int64_t> count() const override { return count_; }
  int64_t first_kept() const override { return first_; }

 private:
  // Reads more lines; false at the end of the input.
  bool ReadMore();

  const size_t most_;
  TextFile file_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;
  int64_t first_ = 0;  // the number of lines_.front()
  int64_t line_ = 0;
  std::optional<int64_t> count_;
};

}  // namespace mview

#endif  // MVIEW_VIEWER_ROW_SOURCE_H_

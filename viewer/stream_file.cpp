#include "viewer/stream_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <span>

#include "files/failure.h"
#include "files/search.h"
#include "viewer/display.h"
#include "viewer/stream_cells.h"
#include "viewer/stream_walk.h"

namespace mview {
namespace {

// The bytes of a named file or of standard input, a piece at a time, up
// to a limit (where a SAUCE record's text ends).
class StreamReader {
 public:
  static constexpr size_t kPiece = 64 * 1024;
  static constexpr int kWaitMs = 100;

  StreamReader(const std::string& path, uint64_t limit) : left_(limit), buffer_(new uint8_t[kPiece]) {
    if (path.empty()) {
      fd_ = fcntl(0, F_DUPFD_CLOEXEC, 3);
      if (fd_ < 0) StopWithErrno(errno, where::kViewOpen);
    } else {
      // Non-blocking, so that a FIFO put in a file's place cannot hang it.
      fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd_ < 0) StopWithErrno(errno, where::kViewOpen);
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) Fail(errno, where::kViewOpen);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR, where::kViewOpen);
    waits_ = !S_ISREG(st.st_mode);
  }
  ~StreamReader() {
    if (fd_ >= 0) close(fd_);
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  enum class Got { kData, kQuiet, kEnd };
  /// The next piece; kQuiet when a pipe has had nothing for a while.
  Got Next(std::span<const uint8_t>* piece) {
    if (left_ == 0) return Got::kEnd;
    for (;;) {
      if (waits_) {
        pollfd ready{fd_, POLLIN, 0};
        const int n = poll(&ready, 1, kWaitMs);
        if (n == 0 || (n < 0 && errno == EINTR)) return Got::kQuiet;
      }
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, kPiece));
      const ssize_t n = read(fd_, buffer_.get(), want);
      if (n > 0) {
        left_ -= static_cast<uint64_t>(n);
        *piece = {buffer_.get(), static_cast<size_t>(n)};
        return Got::kData;
      }
      if (n == 0) return Got::kEnd;
      if (errno == EAGAIN) return Got::kQuiet;
      if (errno == EINTR) {
        if (waits_) return Got::kQuiet;
        continue;
      }
      throw FailureStop(kDiskReadError, where::kViewReadLine, errno);
    }
  }

  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) StopWithErrno(errno, where::kViewClose);
  }

 private:
  [[noreturn]] void Fail(int err, Location where) {
    close(fd_);
    fd_ = -1;
    StopWithErrno(err, where);
  }

  int fd_ = -1;
  bool waits_ = false;
  uint64_t left_;
  std::unique_ptr<uint8_t[]> buffer_;
};

StreamFormat StreamFormatOf(const FileLook& look) {
  return look.format == Format::kPlain ? StreamFormat::kPlain : StreamFormat::kAnsi;
}

uint8_t StartAttribute(const FileLook& look, ColourTable table) {
  return look.format == Format::kPlain ? table[0] : 7;
}

uint64_t TextSize(const FileLook& look) {
  return look.sauce ? look.sauce->text_size : std::numeric_limits<uint64_t>::max();
}

// A failure stop names the file it concerns.
[[noreturn]] void Rethrow(FailureStop& stop, const std::string& path) {
  if (path.empty()) {
    stop.standard_input = true;
  } else {
    stop.path = path;
  }
  throw;
}

}  // namespace

bool ViewStreamFile(Console& console, const FileLook& look, const std::string& path,
                    ColourTable table) {
  const std::string name = path.substr(0, kMaxPathLength);
  ScreenCells cells(console.screen());
  StreamWalk walk(cells, StreamFormatOf(look), StartAttribute(look, table), look.ice);
  try {
    StreamReader reader(name, TextSize(look));
    std::span<const uint8_t> piece;
    for (;;) {
      const StreamReader::Got got = reader.Next(&piece);
      if (got == StreamReader::Got::kEnd) break;
      const bool more = got != StreamReader::Got::kData || walk.Feed(piece.data(), piece.size());
      cells.PlaceCursor(walk);
      console.Progress();
      if (!more) break;
    }
    reader.Close();
  } catch (FailureStop& stop) {
    walk.Finish();
    cells.PlaceCursor(walk);
    Rethrow(stop, name);
  }
  walk.Finish();
  cells.PlaceCursor(walk);
  return walk.ice();
}

void DrawStreamWhole(RowSink& sink, const FileLook& look, const std::string& path,
                     ColourTable table, int64_t row_limit,
                     const std::function<void(bool ice)>& ice_changed) {
  const std::string name = path.substr(0, kMaxPathLength);
  const StreamFormat format = StreamFormatOf(look);
  PictureCells cells(sink, format == StreamFormat::kAnsi ? kMostArtRows : TallScreen::kNoLimit,
                     row_limit);
  StreamWalk walk(cells, format, StartAttribute(look, table), look.ice);
  try {
    StreamReader reader(name, TextSize(look));
    std::span<const uint8_t> piece;
    while (!cells.Full()) {
      const StreamReader::Got got = reader.Next(&piece);
      if (got == StreamReader::Got::kEnd) break;
      if (got == StreamReader::Got::kQuiet) {
        sink.Pause();
      } else if (!walk.Feed(piece.data(), piece.size())) {
        break;
      }
    }
    reader.Close();
  } catch (FailureStop& stop) {
    walk.Finish();
    if (walk.ice() != look.ice && ice_changed) ice_changed(walk.ice());
    cells.Finish(DrawnHeight(walk, format));
    Rethrow(stop, name);
  }
  walk.Finish();
  if (walk.ice() != look.ice && ice_changed) ice_changed(walk.ice());
  cells.Finish(DrawnHeight(walk, format));
}

}  // namespace mview

#include "viewer/line_output.h"

#include <unistd.h>

#include <cerrno>

#include "console/row_text.h"

namespace mview {
namespace {

constexpr size_t kBuffer = size_t{64} * 1024;
constexpr auto kLongestWait = std::chrono::milliseconds(100);

}  // namespace

void RowLines::TakeRow(const RowCells& row) {
  if (colours_) {
    AppendRowAnsi(text_, row, mode_, *page_, ice_);
    text_ += '\n';
  } else {
    AppendRowText(text_, row, *page_);
  }
  Taken();
}

void LineWriter::Taken() {
  if (text().size() >= kBuffer || std::chrono::steady_clock::now() - written_at_ >= kLongestWait) {
    Flush();
  }
}

void LineWriter::Flush() {
  std::string& out = text();
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(fd_, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EPIPE) {
      out.clear();
      throw OutputClosed{};
    } else if (n == 0 || errno != EINTR) {
      const int error = n == 0 ? EIO : errno;
      out.clear();
      throw OutputFailed{error};
    }
  }
  out.clear();
  written_at_ = std::chrono::steady_clock::now();
}

}  // namespace mview

#include "viewer/line_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/row_text.h"

namespace mview {

void RowLines::TakeRowBlankPast(const RowCells& row, int width, uint8_t blank) {
  // A UTF-8 file's page gives bytes to its characters as they are read.
  if (page_->given() != given_) SetLook(*page_, ice_);
  const size_t shown = static_cast<size_t>(width);
  if (colours_) {
    // iCE colours are rare: the plain form, which knows bright backgrounds.
    if (ice_) {
      AppendRowAnsi(text_, row, mode_, *page_, true);
    } else {
      // The blank cells past `width` as the row's own would be written.
      cells_.AppendAnsi(text_, row.ch, row.attr, shown, kColumns - shown, blank);
    }
    text_ += '\n';
  } else {
    // Trailing blanks are left out: those past `width` need no look.
    cells_.AppendText(text_, row.ch, shown);
  }
  Taken();
}

void LineWriter::Taken() {
  if (text().size() >= kOutputBuffer ||
      (++rows_ % kRowsAtATime == 0 &&
       std::chrono::steady_clock::now() - written_at_ >= kLongestOutputWait)) {
    Flush();
  }
}

void WriteOut(int fd, std::string& out, std::chrono::steady_clock::time_point& written_at) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor that does not block (a pipe made so by its reader, or
      // by the shell): wait for room, then go on. What poll() finds (an
      // error, the reader gone) the next write reports.
      pollfd room = {fd, POLLOUT, 0};
      poll(&room, 1, -1);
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
  written_at = std::chrono::steady_clock::now();
}

}  // namespace mview

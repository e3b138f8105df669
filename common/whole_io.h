// Reading and writing a whole buffer over a pipe, a read or write at a time
// until all of it has gone, going on after a signal. For the blocking pipes
// between the viewer and its renderer; neither waits with a deadline nor
// copes with a descriptor that would block.
#ifndef MVIEW_COMMON_WHOLE_IO_H_
#define MVIEW_COMMON_WHOLE_IO_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace mview {

/// All of `size` bytes into `to`, or false at the end of the input first or
/// a failure.
inline bool ReadWhole(int fd, void* to, size_t size) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

/// All of `size` bytes from `from`, or false at a failure.
inline bool WriteWhole(int fd, const void* from, size_t size) {
  const auto* p = static_cast<const char*>(from);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace mview

#endif  // MVIEW_COMMON_WHOLE_IO_H_

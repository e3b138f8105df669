#include "files/descriptor_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mview {

int OpenReadOnly(const std::string& path, Location where) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) StopWithErrno(errno, where);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    StopWithErrno(err, where);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    StopWithErrno(EISDIR, where);
  }
  return fd;
}

std::unique_ptr<DescriptorSource> DescriptorSource::Named(const std::string& path,
                                                          Location where) {
  return std::make_unique<DescriptorSource>(OpenReadOnly(path, where));
}

std::unique_ptr<DescriptorSource> DescriptorSource::StandardInput(Location where) {
  int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) StopWithErrno(errno, where);
  return std::make_unique<DescriptorSource>(fd);
}

DescriptorSource::DescriptorSource(int fd) : fd_(fd) {
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  wait_ = known && !S_ISREG(st.st_mode);
  if (known && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  // A pipe holds 64 KiB unless asked for more: room for a read as large as
  // a reader's buffer takes a quarter of the reads and of the writer's
  // waits. Where the system refuses, the pipe stays as it was.
  if (known && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

DescriptorSource::~DescriptorSource() {
  if (fd_ >= 0) close(fd_);
}

SourceResult DescriptorSource::Read(uint8_t* into, size_t size) {
  if (ended_ || fd_ < 0) return {SourceRead::kEnd};
  for (;;) {
    if (wait_) {
      // A pipe or a terminal may be silent for ever: back to the reader
      // now and then, and at once when a signal arrives.
      pollfd ready{fd_, POLLIN, 0};
      const int n = poll(&ready, 1, kWaitMs);
      if (n == 0 || (n < 0 && errno == EINTR)) return {SourceRead::kNotYet};
    }
    const ssize_t n = read(fd_, into, size);
    if (n > 0) return {SourceRead::kData, static_cast<size_t>(n)};
    if (n == 0) {
      ended_ = true;
      return {SourceRead::kEnd};
    }
    if (errno == EAGAIN) return {SourceRead::kNotYet};
    if (errno == EINTR) {
      if (wait_) return {SourceRead::kNotYet};
      continue;
    }
    ended_ = true;
    return {SourceRead::kReadError, 0, errno};
  }
}

std::optional<uint64_t> DescriptorSource::Size() const { return size_; }

bool DescriptorSource::ReadAt(uint64_t offset, uint8_t* into, size_t size) {
  if (!size_ || fd_ < 0) return false;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

int DescriptorSource::Close() {
  const int closing = fd_;
  fd_ = -1;
  if (closing >= 0 && close(closing) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace mview

#include "files/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace mview {

void OpenStandardDescriptors() {
  constexpr int kFlags[3] = {O_RDONLY, O_PATH, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // The lowest free descriptor is `fd` itself unless a lower one is
    // closed too, and those were taken first.
    int null = open("/dev/null", kFlags[fd] | O_NOCTTY);
    if (null < 0) null = open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool DescriptorIsOpen(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) == 0;
}

}  // namespace mview

// How many descriptors this process has open, for tests and fuzz targets
// that check a failure leaves none behind. Compare two counts taken the same
// way; the count includes the one reading /proc/self/fd while it reads.
#ifndef MVIEW_TESTS_SUPPORT_OPEN_DESCRIPTORS_H_
#define MVIEW_TESTS_SUPPORT_OPEN_DESCRIPTORS_H_

#include <dirent.h>

namespace mview {

inline int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_OPEN_DESCRIPTORS_H_

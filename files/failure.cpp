#include "files/failure.h"

#include <cerrno>
#include <cstdio>

namespace mview {

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    default:
      // EIO, ENXIO, ENOMEM and the rest: the file could not be read.
      return kDiskReadError;
  }
}

void StopWithErrno(int err, Location where) {
  throw FailureStop(ErrorNumberFromErrno(err), where, err);
}

std::string FailureReport(const FailureStop& stop) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", stop.number % 1000,
                static_cast<unsigned>(stop.where.routine), static_cast<unsigned>(stop.where.step));
  return text;
}

}  // namespace mview

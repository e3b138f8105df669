// The failure stop: a failed file operation ends the program with a
// numbered report. Thrown where the operation fails, caught only in main.
#ifndef MVIEW_FILES_FAILURE_H_
#define MVIEW_FILES_FAILURE_H_

#include <cstdint>
#include <string>

namespace mview {

/// Error numbers of the report, which are also the exit status.
enum ErrorNumber : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kDiskReadError = 100,
};

/// Where an input/output check stands: the routine and the step within it
/// (the README lists them).
struct Location {
  uint16_t routine;
  uint16_t step;
};

struct FailureStop {
  FailureStop(int number_, Location where_, int os_error_ = 0)
      : number(number_), where(where_), os_error(os_error_) {}

  int number;
  Location where;
  int os_error = 0;             ///< the errno value behind it, 0 when there was none
  std::string path;             ///< the file it concerns, when a caller says; "" for none
  bool standard_input = false;  ///< the file it concerns is standard input
};

/// Stored data found damaged or encrypted while it was read (an entry of
/// an archive): no failure of the machine, so no failure stop. A reader
/// that meets it ends the data there, what came before handed out, and
/// throws this once it is done (TextFile::Close()); the caller that knows
/// the data's name words the line.
struct DataFault {
  bool encrypted = false;  ///< else damaged
};

/// The error number for an errno value of a failed open, read or close.
int ErrorNumberFromErrno(int err);

/// Throws FailureStop for `err` at `where`.
[[noreturn]] void StopWithErrno(int err, Location where);

/// "Runtime error NNN at RRRR:SSSS." and CR LF.
std::string FailureReport(const FailureStop& stop);

}  // namespace mview

#endif  // MVIEW_FILES_FAILURE_H_

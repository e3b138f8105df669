// Where a fuzz target keeps its files: under $TMPDIR, which scripts/fuzz.sh
// points at a directory of the target's own and removes after the run, so
// that a run ended by a finding leaves nothing behind either; else /tmp.
#ifndef MVIEW_TESTS_FUZZ_FUZZ_TEMP_H_
#define MVIEW_TESTS_FUZZ_FUZZ_TEMP_H_

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace mview::fuzz {

/// A template for mkstemp or mkdtemp: DIR/mview-fuzz-WHAT-XXXXXX.
inline std::string TempTemplate(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/mview-fuzz-" + what +
         "-XXXXXX";
}

/// The target's one file of its own, from TempTemplate(what): made at the
/// first call, the same at every later one (whatever `what` then is), and
/// removed when the process exits.
inline const std::string& TempFile(const char* what) {
  static const std::string path = [what] {
    std::string name = TempTemplate(what);
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return name;
  }();
  // Registered once `path` is made, so run before it is destroyed.
  static const bool removed_at_exit = std::atexit([] { unlink(path.c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

}  // namespace mview::fuzz

#endif  // MVIEW_TESTS_FUZZ_FUZZ_TEMP_H_

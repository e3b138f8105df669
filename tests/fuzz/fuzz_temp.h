// Where a fuzz target keeps its files: under $TMPDIR, which scripts/fuzz.sh
// points at a directory of the target's own and removes after the run, so
// that a run ended by a finding leaves nothing behind either; else /tmp.
#ifndef MVIEW_TESTS_FUZZ_FUZZ_TEMP_H_
#define MVIEW_TESTS_FUZZ_FUZZ_TEMP_H_

#include <cstdlib>
#include <string>

namespace mview::fuzz {

/// A template for mkstemp or mkdtemp: DIR/mview-fuzz-WHAT-XXXXXX.
inline std::string TempTemplate(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/mview-fuzz-" + what +
         "-XXXXXX";
}

}  // namespace mview::fuzz

#endif  // MVIEW_TESTS_FUZZ_FUZZ_TEMP_H_

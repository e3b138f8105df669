// Any bytes as a mask and an entry's name (split at the first 0): the byte
// mask never reads outside either and a pattern matches itself when it has
// no '*' or '?'; and any bytes as a file's first and last bytes go through
// every kind's recognition.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "archives/archive.h"
#include "archives/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview::archives;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string_view pattern = all.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? "" : all.substr(cut + 1);
  const bool matched = ByteMaskMatches(pattern, name);
  (void)matched;
  if (!pattern.empty() && pattern.find_first_of("*?") == std::string_view::npos &&
      !ByteMaskMatches(pattern, pattern)) {
    std::abort();
  }
  std::span<const uint8_t> bytes(data, size);
  Probe probe{bytes.first(std::min(size, kProbeHeadSize)),
              bytes.last(std::min(size, kProbeTailSize)), size, nullptr};
  (void)RecogniseContainer(probe);
  return 0;
}

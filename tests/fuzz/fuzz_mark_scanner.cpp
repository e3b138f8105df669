// Any bytes as a buffer of a marked-up file, marked as the file marks them
// and scanned a word at a time from an offset and in runs the first bytes
// choose: every word's masks are those the plain classifier gives.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "files/byte_scan.h"
#include "tests/support/plain_marks.h"
#include "viewer/mark_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  if (size < 3) return 0;
  const size_t begin = data[0] % 64;
  const size_t cut = data[1];  // a second run from here on, if within
  data += 2;
  size -= 2;
  std::vector<uint8_t> bytes(begin, 'a');
  bytes.insert(bytes.end(), data, data + size);
  const size_t n = bytes.size();
  bytes.resize(n + kMarkBlock + 64, 0);
  const size_t words = n / 64 + 2;
  std::vector<uint64_t> breaks(words), lf_of_crlf(words), first(words), second(words);
  MarkPlainly(bytes.data(), n, ByteSet('\r', '\n'), breaks.data());
  MarkPlainly(bytes.data(), n, kRunEnds, first.data());
  MarkPlainly(bytes.data(), n, kEscapesAndCentres, second.data());
  for (size_t i = 1; i < n; ++i) {
    if (bytes[i - 1] == '\r' && bytes[i] == '\n') lf_of_crlf[i / 64] |= uint64_t{1} << (i % 64);
  }
  const std::vector<ByteRole> roles =
      ClassifyPlainly(std::span<const uint8_t>(bytes.data() + begin, n - begin));
  ScanCarry carry;
  size_t at = begin;
  while (at < n) {
    const size_t w = at / 64;
    size_t stop = std::min(n, 64 * w + 64);
    if (at < begin + cut && begin + cut < stop) stop = begin + cut;
    const uint64_t present = (~uint64_t{0} << (at % 64)) &
                             (stop - 64 * w == 64 ? ~uint64_t{0} : (uint64_t{1} << (stop - 64 * w)) - 1);
    const WordMasks m = ScanWord(
        {bytes.data() + 64 * w, present, breaks[w], lf_of_crlf[w], first[w], second[w]}, carry);
    for (size_t i = at; i < stop; ++i) {
      const uint64_t bit = uint64_t{1} << (i % 64);
      const size_t k = i - begin;
      const ByteRole role = roles[k];
      const bool start = role != ByteRole::kLfOfCrLf &&
                         (k == 0 || roles[k - 1] == ByteRole::kLineEnd ||
                          roles[k - 1] == ByteRole::kLfOfCrLf);
      if (((m.starts & bit) != 0) != start) std::abort();
      const uint64_t want = role == ByteRole::kLineEnd   ? m.ends
                            : role == ByteRole::kLfOfCrLf ? m.breaks & ~m.ends
                            : role == ByteRole::kPast     ? m.past
                            : role == ByteRole::kEscape   ? m.escapes
                            : role == ByteRole::kCode     ? m.codes
                            : role == ByteRole::kCentre   ? m.centres
                            : role == ByteRole::kRinging  ? m.bells
                            : role == ByteRole::kBackingUp ? m.backspaces
                                                           : m.drawn;
      if ((want & bit) == 0) std::abort();
      // and in no other mask
      const uint64_t all[] = {m.ends, m.breaks & ~m.ends, m.past, m.escapes, m.codes,
                              m.centres, m.bells, m.backspaces, m.drawn};
      int in = 0;
      for (uint64_t mask : all) in += (mask & bit) != 0;
      if (in != 1) std::abort();
    }
    at = stop;
  }
  return 0;
}

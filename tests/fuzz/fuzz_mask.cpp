// Any pattern against any name: the matcher agrees with a plain recursive
// reading of the rules.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "files/search.h"

namespace {

// Whether p matches n, by the table of which pattern suffix matches which
// name suffix.
bool Reference(std::string_view p, std::string_view n) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(n.size() + 1, 0));
  match[p.size()][n.size()] = 1;
  for (size_t i = p.size(); i-- > 0;) {
    for (size_t j = n.size() + 1; j-- > 0;) {
      if (p[i] == '*') {
        match[i][j] = match[i + 1][j] || (j < n.size() && match[i][j + 1]);
      } else if (j < n.size() && p[i] == '?') {
        // One character: a whole UTF-8 one, or one byte that is none.
        mview::Utf8Char c =
            mview::DecodeUtf8(reinterpret_cast<const uint8_t*>(n.data()) + j, n.size() - j);
        match[i][j] = match[i + 1][j + (c.kind == mview::Utf8Char::kChar ? c.length : 1)];
      } else if (j < n.size() && lower(p[i]) == lower(n[j])) {
        match[i][j] = match[i + 1][j + 1];
      }
    }
  }
  return match[0][0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t split = all.find('\0');
  if (split == std::string_view::npos) return 0;
  std::string_view pattern = all.substr(0, split), name = all.substr(split + 1);
  bool want =
      !pattern.empty() && (Reference(pattern, name) ||
                           (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
                            Reference(pattern.substr(0, pattern.size() - 2), name)));
  if (mview::MaskMatches(pattern, name) != want) std::abort();
  return 0;
}

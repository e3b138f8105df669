// Any bytes read as UTF-8 text, a character a byte, in pieces of any size
// into reads of any size: each read within its size, ASCII handed on as
// it is, nothing handed out as byte 255, and the same bytes whatever the
// pieces; each character past ASCII the same byte each time. With a page
// freed at each read, each character that has a byte written as itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "console/code_page.h"
#include "viewer/utf8_source.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

class Pieces final : public mview::ByteSource {
 public:
  Pieces(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  mview::SourceResult Read(uint8_t* into, size_t size) override {
    const size_t n = std::min({size, piece_, size_ - at_});
    if (n == 0) return {mview::SourceRead::kEnd};
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return {mview::SourceRead::kData, n};
  }

 private:
  const uint8_t* data_;
  size_t size_, piece_, at_ = 0;
};

std::string ReadAll(const uint8_t* data, size_t size, size_t piece, size_t read,
                    mview::CodePage& page) {
  mview::Utf8Source source(std::make_unique<Pieces>(data, size, piece), page);
  std::string out;
  uint8_t buffer[64];
  for (;;) {
    const mview::SourceResult got = source.Read(buffer, read);
    if (got.what != mview::SourceRead::kData) break;
    Check(got.size >= 1 && got.size <= read);
    out.append(reinterpret_cast<const char*>(buffer), got.size);
    Check(out.size() <= size);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] % 9, read = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  std::unique_ptr<mview::CodePage> page = mview::CodePage::ForUtf8();
  const std::string once = ReadAll(data, size, size == 0 ? 1 : size, 64, *page);
  Check(ReadAll(data, size, piece, read, *page) == once);
  // Walk the characters again: ASCII itself, each other its one byte.
  std::map<char32_t, uint8_t> bytes;
  size_t at = 0, i = 0;
  while (at < size) {
    mview::Utf8Char c = mview::DecodeUtf8(data + at, size - at);
    Check(i < once.size());
    const auto b = static_cast<uint8_t>(once[i++]);
    Check(b != 255);
    if (c.kind == mview::Utf8Char::kChar && c.code_point < 0x80) {
      Check(b == c.code_point);
    } else {
      Check(b >= 128);
      if (c.kind == mview::Utf8Char::kChar && b != mview::CodePage::kNoCharacter) {
        auto [it, fresh] = bytes.emplace(c.code_point, b);
        Check(it->second == b);
        std::string text = std::string(page->TextGlyph(b));
        Check(!text.empty());
      }
    }
    at += c.length;
  }
  Check(i == once.size());
  // A page freed at each read, each read's text taken at once as pipe mode
  // takes it: one byte a character still, and each character given a
  // byte written as itself.
  std::unique_ptr<mview::CodePage> freed = mview::CodePage::ForUtf8();
  freed->set_frees_at_reads(true);
  mview::Utf8Source source(std::make_unique<Pieces>(data, size, piece), *freed);
  std::vector<std::pair<uint8_t, std::string>> taken;
  uint8_t buffer[64];
  for (;;) {
    const mview::SourceResult got = source.Read(buffer, read);
    if (got.what != mview::SourceRead::kData) break;
    Check(got.size >= 1 && got.size <= read);
    for (size_t k = 0; k < got.size; ++k) {
      taken.emplace_back(buffer[k], std::string(freed->TextGlyph(buffer[k])));
    }
    Check(taken.size() <= size);
  }
  at = 0;
  i = 0;
  while (at < size) {
    mview::Utf8Char c = mview::DecodeUtf8(data + at, size - at);
    Check(i < taken.size());
    const auto& [b, text] = taken[i++];
    Check(b != 255);
    if (c.kind == mview::Utf8Char::kChar && c.code_point < 0x80) {
      Check(b == c.code_point);
    } else if (c.kind == mview::Utf8Char::kChar && b != mview::CodePage::kNoCharacter) {
      Check(text == std::string(reinterpret_cast<const char*>(data + at), c.length));
    }
    at += c.length;
  }
  Check(i == taken.size());
  return 0;
}

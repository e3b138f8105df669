/*
 * Feeds decoder tests with bytes and gathers what a source gives back. The bytes come from files
 * on disk or from generated text; MemorySource wraps them as a ByteSource, and Drain collects a
 * source's output into one string along with the result that ended it. ZipLocals cuts a ZIP into
 * entries whose packed bytes can be fed in the same way. The helpers keep no state between calls.
 */
#include "archives/decoder_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mview::testing_archives {

std::string FixturePath(const std::string& name) {
  // Where the build found the shared folder (CMakeLists.txt).
  return std::string(MVIEW_ARCHIVE_FIXTURES) + "/" + name;
}

bool HaveFixtures() {
  struct stat st;
  return stat(FixturePath("").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

class Memory final : public ByteSource {
 public:
  Memory(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    if (at_ == bytes_.size()) return {SourceRead::kEnd};
    // With piece 3 and 10 bytes held, large reads return 3, 3, 3 and 1 bytes, then kEnd each time.
    // piece must be at least 1, or at_ never moves.
    size_t n = std::min({size, piece_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return {SourceRead::kData, n};
  }
  std::optional<uint64_t> Size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> MemorySource(std::string bytes, size_t piece) {
  return std::make_unique<Memory>(std::move(bytes), piece);
}

Drained Drain(ByteSource& source, size_t piece) {
  Drained d;
  std::vector<uint8_t> buf(piece);
  for (;;) {
    SourceResult r = source.Read(buf.data(), piece);
    if (r.what == SourceRead::kData) {
      d.bytes.append(reinterpret_cast<const char*>(buf.data()), r.size);
      continue;
    }
    if (r.what == SourceRead::kNotYet) continue;
    d.last = r.what;
    break;
  }
  // The loop never leaves kNotYet in last, so that value marks a source that gave something other
  // than kEnd after its final result.
  if (source.Read(buf.data(), piece).what != SourceRead::kEnd) d.last = SourceRead::kNotYet;
  return d;
}

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

int RunIn(const std::string& dir, const std::string& command) {
  // The braces make the redirections cover the whole command, and && keeps it from running in the
  // wrong directory if cd fails. dir must not contain a single quote.
  std::string line = "cd '" + dir + "' && { " + command + " ; } >/dev/null 2>&1 </dev/null";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SampleText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the", "bulletin", "board", "of", "a", "modem", "line",
                                       "files", "door", "sysop", "echo", "mail", "node", "baud",
                                       "upload", "ratio", "menu", "ANSI", "colour", "screen"};
  std::string text;
  uint32_t x = seed * 2654435761u + 1;
  int column = 0;
  while (text.size() < size) {
    // Unsigned wrap-around is intended: the same size and seed give the same text.
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % 20];
    text += w;
    // Digits added below are not counted, so lines may run somewhat past the limit.
    column += static_cast<int>(std::string(w).size()) + 1;
    if (((x >> 8) & 7) == 0) text += std::to_string((x >> 4) % 1000);
    if (column > 60) {
      text += "\r\n";
      column = 0;
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

namespace {
// Little-endian, from the highest byte down: 34 12 (hex) gives 0x1234. n is at most 4, and the
// caller ensures at + n lies within s.
uint32_t Le(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}
}  // namespace

std::vector<ZipLocal> ZipLocals(const std::string& zip) {
  std::vector<ZipLocal> out;
  size_t at = 0;
  // 30 bytes is the fixed part of a local header. The walk ends at the first other signature,
  // normally the central directory.
  while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\3\4") == 0) {
    ZipLocal e;
    e.flags = static_cast<uint16_t>(Le(zip, at + 6, 2));
    e.method = static_cast<uint16_t>(Le(zip, at + 8, 2));
    e.crc = Le(zip, at + 14, 4);
    e.packed = Le(zip, at + 18, 4);
    e.size = Le(zip, at + 22, 4);
    size_t name_length = Le(zip, at + 26, 2), extra = Le(zip, at + 28, 2);
    e.name = zip.substr(at + 30, name_length);
    size_t data = at + 30 + name_length + extra;
    if (data + e.packed > zip.size()) break;
    e.data = zip.substr(data, e.packed);
    at = data + e.packed;
    // Flag bit 3 means a data descriptor follows the data: 12 bytes, or 16 with its optional
    // signature.
    if (e.flags & 8) at += zip.compare(at, 4, "PK\7\x08") == 0 ? 16 : 12;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace mview::testing_archives

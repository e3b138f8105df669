// What the decoders' tests share: the fixtures' folder, a source over bytes
// in memory handed out in small pieces, draining a source, a tool run in a
// temp directory, the walk of a ZIP's local headers.
#ifndef MVIEW_ARCHIVES_DECODER_TEST_SUPPORT_H_
#define MVIEW_ARCHIVES_DECODER_TEST_SUPPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/byte_source.h"

namespace mview::testing_archives {

/// The shared fixtures' folder of archives (fixtures/archives).
std::string FixturePath(const std::string& name);
/// The real archives of the shared folder are beside the checkout (as in
/// CI). A test that reads them is skipped, saying so, where they are not.
bool HaveFixtures();
#define MVIEW_SKIP_WITHOUT_FIXTURES()                                                    \
  if (!::mview::testing_archives::HaveFixtures())                                        \
  GTEST_SKIP() << "the shared fixtures are not beside the checkout: "                    \
               << ::mview::testing_archives::FixturePath("")
std::string ReadWhole(const std::string& path);

/// A source over `bytes` handing out at most `piece` bytes a read.
std::unique_ptr<ByteSource> MemorySource(std::string bytes, size_t piece = 1 << 20);

struct Drained {
  std::string bytes;
  SourceRead last = SourceRead::kEnd;  // the read that ended it
};
/// Reads `source` to its end or its failure, `piece` bytes at most a read;
/// then reads once more, which must give kEnd.
Drained Drain(ByteSource& source, size_t piece = 4096);

uint32_t Crc(const std::string& bytes);

/// Runs `command` with sh in `dir`; its exit status.
int RunIn(const std::string& dir, const std::string& command);

/// Text that packs well but not trivially: lines of words from a seed.
std::string SampleText(size_t size, uint32_t seed);

struct ZipLocal {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0, size = 0;
  std::string data;  // the stored bytes
};
/// The entries of a ZIP by its local headers (sizes in the local header).
std::vector<ZipLocal> ZipLocals(const std::string& zip);

}  // namespace mview::testing_archives

#endif  // MVIEW_ARCHIVES_DECODER_TEST_SUPPORT_H_

// Each method's decoder on the largest fixture of its method, the whole
// archive in memory, every entry of that method decoded to its end: the
// output's bytes a second. The archive fixtures lie beside the repository.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "archives/archive.h"

namespace mview::archives {
namespace {

const std::string kFixtures = MVIEW_ARCHIVE_FIXTURES;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decodes every entry of `method` (or every entry, for -1) of `file`.
void BM_Decode(benchmark::State& state, const char* file, int64_t method) {
  const std::string data = ReadWhole(kFixtures + "/" + file);
  auto bytes = NewMemoryBytes(data);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Probe probe{all.first(std::min(all.size(), kProbeHeadSize)),
              all.last(std::min(all.size(), kProbeTailSize)), all.size(), bytes.get()};
  const ContainerKind* kind = RecogniseContainer(probe);
  if (kind == nullptr) {
    state.SkipWithError("not recognised");
    return;
  }
  std::vector<uint8_t> buffer(256 * 1024);
  uint64_t total = 0;
  for (auto _ : state) {
    Refusal refusal;
    auto container = kind->open(*bytes, refusal);
    Entry entry;
    while (container && container->Next(entry).what == SourceRead::kData) {
      if (method >= 0 && entry.method != static_cast<uint32_t>(method)) continue;
      OpenedEntry opened = container->Open(entry);
      if (!opened.source) continue;
      while (true) {
        SourceResult r = opened.source->Read(buffer.data(), buffer.size());
        if (r.what != SourceRead::kData) break;
        total += r.size;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

BENCHMARK_CAPTURE(BM_Decode, shrink, "shrink.zip", 1);
BENCHMARK_CAPTURE(BM_Decode, reduce, "reduce.zip", 5);
BENCHMARK_CAPTURE(BM_Decode, implode, "pr2949-implode.zip", 6);
BENCHMARK_CAPTURE(BM_Decode, arc, "five-methods.arc", -1);
BENCHMARK_CAPTURE(BM_Decode, zoo, "mixed.zoo", -1);
BENCHMARK_CAPTURE(BM_Decode, lzh_pm2, "pmarc2-long.pma", -1);

}  // namespace
}  // namespace mview::archives

BENCHMARK_MAIN();

// The legacy decoders' output rate, each on the largest fixture of its
// method: the shared fixtures where they hold the method (shrink, reduce,
// PKZIP's implode, ZOO's LZW, pm2 through liblhasa), and archives made here
// by 7-Zip (deflate64), arj (methods 1-4) and arc (crunch, squash) from a
// 4 MB text where no fixture is large. The rate counted is decoded bytes a
// second; the target is 50 MB/s for each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archives/decoder_test_support.h"
#include "archives/legacy_kinds.h"
#include "archives/zip_legacy.h"

namespace mview::archives {
namespace {

using namespace testing_archives;

std::string MadeDir() {
  static std::string dir = [] {
    char name[] = "/tmp/mview-decoders-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    std::string d = name;
    std::string text = SampleText(4 << 20, 21);
    FILE* f = std::fopen((d + "/BIG.TXT").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::string made;
    for (int m = 1; m <= 4; ++m)
      made += "arj a -y -m" + std::to_string(m) + " M" + std::to_string(m) + ".ARJ BIG.TXT && ";
    made += "arc a C.ARC BIG.TXT && arc aq Q.ARC BIG.TXT && "
            "7zz a -tzip -mm=Deflate64 D64.ZIP BIG.TXT";
    if (RunIn(d, made) != 0) std::abort();
    return d;
  }();
  return dir;
}

// The largest entry of `method` in a ZIP, decoded through its method.
void ZipEntry(benchmark::State& state, const std::string& path, uint16_t method) {
  std::vector<ZipLocal> entries = ZipLocals(ReadWhole(path));
  const ZipLocal* best = nullptr;
  for (const ZipLocal& e : entries)
    if (e.method == method && (best == nullptr || e.size > best->size)) best = &e;
  if (best == nullptr) return state.SkipWithError("no entry of that method");
  std::vector<uint8_t> out(64 * 1024);
  for (auto _ : state) {
    auto packed = MemorySource(best->data);
    std::unique_ptr<ByteSource> d;
    switch (method) {
      case 1: d = NewShrinkDecoder(std::move(packed), best->size); break;
      case 6: d = NewImplodeDecoder(std::move(packed), best->size, best->flags); break;
      case 9: d = NewDeflate64Decoder(std::move(packed), best->size); break;
      default: d = NewReduceDecoder(std::move(packed), best->size, method - 1); break;
    }
    uint64_t total = 0;
    for (SourceResult r; (r = d->Read(out.data(), out.size())).what == SourceRead::kData;)
      total += r.size;
    if (total != best->size) return state.SkipWithError("short");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * best->size));
  state.SetLabel(best->name + ", " + std::to_string(best->size) + " bytes");
}

// The entry `only` (else the largest) of a container read through the
// registry.
void ContainerEntry(benchmark::State& state, const std::string& path, const std::string& only = "") {
  std::string data = ReadWhole(path);
  auto bytes = NewMemoryBytes(data);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Probe probe{all.first(std::min(all.size(), kProbeHeadSize)),
              all.last(std::min(all.size(), kProbeTailSize)), data.size(), bytes.get()};
  const ContainerKind* kind = RecogniseContainer(probe);
  if (kind == nullptr) return state.SkipWithError("not recognised");
  Refusal refusal;
  auto container = kind->open(*bytes, refusal);
  // Which entry is the largest: the first pass finds it.
  Entry e;
  std::string name;
  uint64_t largest = 0;
  while (container->Next(e).what == SourceRead::kData)
    if ((only.empty() && e.size.value_or(0) > largest) || (!only.empty() && e.name == only))
      largest = e.size.value_or(0), name = e.name;
  std::vector<uint8_t> out(64 * 1024);
  for (auto _ : state) {
    container->Rewind();
    while (container->Next(e).what == SourceRead::kData && e.name != name) {
    }
    OpenedEntry opened = container->Open(e);
    if (!opened.source) return state.SkipWithError("refused");
    uint64_t total = 0;
    SourceResult r;
    while ((r = opened.source->Read(out.data(), out.size())).what == SourceRead::kData)
      total += r.size;
    if (total != largest || r.what != SourceRead::kEnd) return state.SkipWithError("damaged");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largest));
  state.SetLabel(name + ", " + std::to_string(largest) + " bytes");
}

void BM_Shrink(benchmark::State& s) { ZipEntry(s, FixturePath("shrink.zip"), 1); }
void BM_Reduce2(benchmark::State& s) { ZipEntry(s, FixturePath("reduce.zip"), 2); }
void BM_Reduce3(benchmark::State& s) { ZipEntry(s, FixturePath("reduce.zip"), 3); }
void BM_Reduce4(benchmark::State& s) { ZipEntry(s, FixturePath("reduce.zip"), 4); }
void BM_Reduce5(benchmark::State& s) { ZipEntry(s, FixturePath("reduce.zip"), 5); }
void BM_Implode(benchmark::State& s) { ZipEntry(s, FixturePath("more/fx/zip/pk-implode-b.zip"), 6); }
void BM_Deflate64(benchmark::State& s) { ZipEntry(s, MadeDir() + "/D64.ZIP", 9); }
void BM_ArjMethod1(benchmark::State& s) { ContainerEntry(s, MadeDir() + "/M1.ARJ"); }
void BM_ArjMethod2(benchmark::State& s) { ContainerEntry(s, MadeDir() + "/M2.ARJ"); }
void BM_ArjMethod3(benchmark::State& s) { ContainerEntry(s, MadeDir() + "/M3.ARJ"); }
void BM_ArjMethod4(benchmark::State& s) { ContainerEntry(s, MadeDir() + "/M4.ARJ"); }
void BM_ArcCrunch(benchmark::State& s) { ContainerEntry(s, MadeDir() + "/C.ARC"); }
void BM_ArcSquash(benchmark::State& s) { ContainerEntry(s, MadeDir() + "/Q.ARC"); }
void BM_ArcPack(benchmark::State& s) { ContainerEntry(s, FixturePath("five-methods.arc"), "PACKED.DAT"); }
void BM_ArcSqueeze(benchmark::State& s) { ContainerEntry(s, FixturePath("five-methods.arc"), "SQUEEZED.TXT"); }
void BM_ZooLh5(benchmark::State& s) { ContainerEntry(s, FixturePath("mixed.zoo"), "LH5.TXT"); }
void BM_ZooLzw(benchmark::State& s) { ContainerEntry(s, FixturePath("mixed.zoo")); }

BENCHMARK(BM_Shrink);
BENCHMARK(BM_Reduce2);
BENCHMARK(BM_Reduce3);
BENCHMARK(BM_Reduce4);
BENCHMARK(BM_Reduce5);
BENCHMARK(BM_Implode);
BENCHMARK(BM_Deflate64);
BENCHMARK(BM_ArjMethod1);
BENCHMARK(BM_ArjMethod2);
BENCHMARK(BM_ArjMethod3);
BENCHMARK(BM_ArjMethod4);
BENCHMARK(BM_ArcCrunch);
BENCHMARK(BM_ArcSquash);
BENCHMARK(BM_ArcPack);
BENCHMARK(BM_ArcSqueeze);
BENCHMARK(BM_ZooLzw);
BENCHMARK(BM_ZooLh5);

// liblhasa's methods, each on its shared fixture (pm2 on the largest).
const char* const kLzhFixtures[] = {
    "lha_amiga_212-lh1.lzh", "lha_amiga_122-lh4.lzh", "lha213-lh5.lzh", "lha_amiga_212-lh6.lzh",
    "lha_unix114i-h0_lh7.lzh", "larc333-lz4.lzs", "larc333-lz5.lzs", "generated-lzs-lzs.lzs",
    "pmarc124-pm0.pma", "pmarc124-pm1.pma", "pmarc2-long.pma"};

[[maybe_unused]] const bool kLzhRegistered = [] {
  for (const char* f : kLzhFixtures)
    benchmark::RegisterBenchmark((std::string("BM_Lzh/") + f).c_str(),
                                 [f](benchmark::State& s) { ContainerEntry(s, FixturePath(f)); });
  return true;
}();

}  // namespace
}  // namespace mview::archives

BENCHMARK_MAIN();

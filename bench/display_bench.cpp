// Display throughput: ViewFile onto the Screen, with no terminal, against a
// floor measured in the same run: read() in 64 KiB blocks counting CR bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "common/cpu.h"
#include "console/console.h"
#include "files/byte_scan.h"
#include "files/text_file.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/display.h"
#include "viewer/markup.h"

namespace mview {
namespace {

std::string DataFile(size_t megabytes, bool crlf) {
  std::string path =
      "/tmp/mview-bench-" + std::to_string(megabytes) + (crlf ? "mb-crlf.txt" : "mb-lf.txt");
  if (access(path.c_str(), R_OK) != 0) {
    WriteMarkedUpFile(path, megabytes * 1000 * 1000, crlf);
  }
  return path;
}

size_t FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  size_t size = static_cast<size_t>(std::ftell(f));
  std::fclose(f);
  return size;
}

// The floor: each block read and its line ends counted, CR for CR LF files
// and LF for LF-only files.
void BM_Floor(benchmark::State& state) {
  std::string path = DataFile(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  const char line_end = state.range(1) != 0 ? '\r' : '\n';
  static char buffer[64 * 1024];
  size_t ends = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      const char* p = buffer;
      const char* end = buffer + n;
      while (
          (p = static_cast<const char*>(std::memchr(p, line_end, static_cast<size_t>(end - p))))) {
        ++ends;
        ++p;
      }
    }
    close(fd);
  }
  benchmark::DoNotOptimize(ends);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(path)));
}

// The true floor: the file read into a buffer of the display's size, with
// nothing else done.
void BM_ReadFloor(benchmark::State& state) {
  std::string path = DataFile(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  static std::vector<char> buffer(TextFile::kBufferSize);
  size_t got = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) got += static_cast<size_t>(n);
    close(fd);
  }
  benchmark::DoNotOptimize(got);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(path)));
}

// ViewFile() of `path` onto the screen model at each iteration.
void ViewEachIteration(benchmark::State& state, const std::string& path) {
  const Settings settings = DefaultSettings();
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.ClearScreen();
  for (auto _ : state) {
    ViewFile(console, path, ChosenTable(settings));
    benchmark::DoNotOptimize(screen.At(1, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(path)));
}

void BM_ViewFile(benchmark::State& state) {
  ViewEachIteration(state, DataFile(static_cast<size_t>(state.range(0)), state.range(1) != 0));
}

// The reading half of the display alone: lines through TextFile.
void BM_ReadLines(benchmark::State& state) {
  std::string path = DataFile(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  size_t total = 0;
  for (auto _ : state) {
    TextFile file(255, ByteSet(3, 7, 8), ByteSet(3));
    file.Open(path, Location{0, 0});
    while (!file.AtEnd(Location{0, 0})) {
      for (const TextLine& line : file.ReadLines(Location{0, 0})) total += line.size();
    }
    file.Close(Location{0, 0});
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(path)));
}

// The marking of each buffer alone, in each form this processor runs
// (the first argument): the typical 1 MB CR LF file, in memory, marked 64
// KiB at a time with the display's sets; or (the second argument 1) its
// first 64 KiB as often, which stay in the cache as a buffer just read does.
void BM_MarkLines(benchmark::State& state) {
  using Form = size_t (*)(const uint8_t*, size_t, ByteSet, ByteSet, bool, const LineMarks&);
  Form form = MarkLinesPortable;
#if defined(__x86_64__)
  if (state.range(0) == 1) form = MarkLinesSse2;
  if (state.range(0) == 2) {
    if (!ThisCpu().avx2) {
      state.SkipWithError("no AVX2");
      return;
    }
    form = MarkLinesAvx2;
  }
  if (state.range(0) == 3) {
    if (!ThisCpu().avx512bw) {
      state.SkipWithError("no AVX-512 BW");
      return;
    }
    form = MarkLinesAvx512;
  }
#endif
  const std::string path = DataFile(1, true);
  std::vector<uint8_t> bytes(FileSize(path) + kMarkBlock);
  FILE* f = std::fopen(path.c_str(), "rb");
  const size_t n = std::fread(bytes.data(), 1, bytes.size() - kMarkBlock, f);
  std::fclose(f);
  constexpr size_t kBlock = TextFile::kBufferSize;
  std::vector<uint64_t> bits[4];
  for (auto& b : bits) b.assign(kBlock / 64 + 2, 0);
  const LineMarks marks{bits[0].data(), bits[1].data(), bits[2].data(), bits[3].data()};
  for (auto _ : state) {
    for (size_t at = 0; at < n; at += kBlock) {
      const size_t from = state.range(1) != 0 ? 0 : at;  // the first buffer again
      benchmark::DoNotOptimize(form(bytes.data() + from, std::min(kBlock, n - at), kRunEnds,
                                    kEscapesAndCentres, false, marks));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MarkLines)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The display on each shape of bench_data.h, 20 MB of it, against the
// typical 100 MB file in the same run (the ratio line at the end).
void BM_Shape(benchmark::State& state) {
  const Shape& shape = Shapes()[state.range(0)];
  const std::string path = "/tmp/mview-bench-shape20-" + std::to_string(state.range(0)) + ".txt";
  if (access(path.c_str(), R_OK) != 0) WriteShapeFile(path, 20 * 1000 * 1000, shape);
  ViewEachIteration(state, path);
  state.SetLabel(shape.name);
}

// Floor and display for each size, CR LF and LF-only.
#define SIZES ->Args({1, 1})->Args({10, 1})->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Floor) SIZES;
BENCHMARK(BM_ReadFloor) SIZES;
BENCHMARK(BM_ViewFile) SIZES;
BENCHMARK(BM_ReadLines)->Args({100, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shape)
    ->DenseRange(0, static_cast<int>(kShapeCount) - 1)
    ->Unit(benchmark::kMillisecond);

// Prints the display's speed as a share of the floor's for each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      double rate = run.counters.count("bytes_per_second")
                        ? static_cast<double>(run.counters.at("bytes_per_second"))
                        : 0;
      size_t slash = name.find('/');
      rates_[name.substr(0, slash)][name.substr(slash)] = rate;
      if (name.rfind("BM_Shape/", 0) == 0) labels_[name.substr(slash)] = run.report_label;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [args, floor] : rates_["BM_Floor"]) {
      double view = rates_["BM_ViewFile"][args];
      std::printf("ratio%s (MB, crlf): display %.0f MB/s, floor %.0f MB/s, display/floor %.2f\n",
                  args.c_str(), view / 1e6, floor / 1e6, floor > 0 ? view / floor : 0);
    }
    // A shape's time per byte against the typical file's.
    const double typical = rates_["BM_ViewFile"]["/100/1"];
    for (const auto& [args, rate] : rates_["BM_Shape"]) {
      std::printf("shape%s %s: %.0f MB/s, x typical %.2f\n", args.c_str(), labels_[args].c_str(),
                  rate / 1e6, rate > 0 ? typical / rate : 0);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
  std::map<std::string, std::string> labels_;
};

}  // namespace
}  // namespace mview

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mview::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

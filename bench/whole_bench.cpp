// The whole file's throughput: DrawWholeFile and its fast form
// ViewWholeFile onto the tall screen, its rows made into lines of text (or
// of SGR colours) and dropped, as output into a pipe does them, with no
// terminal and no writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_data.h"
#include "console/tall_screen.h"
#include "viewer/display.h"
#include "viewer/line_output.h"
#include "viewer/settings.h"
#include "viewer/whole_file.h"

namespace mview {
namespace {

std::string DataFile(size_t megabytes) {
  std::string path = "/tmp/mview-bench-" + std::to_string(megabytes) + "mb-crlf.txt";
  if (access(path.c_str(), R_OK) != 0) WriteMarkedUpFile(path, megabytes * 1000 * 1000, true);
  return path;
}

size_t FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  size_t size = static_cast<size_t>(std::ftell(f));
  std::fclose(f);
  return size;
}

// Lines made and dropped a row at a time.
class Dropped : public RowLines {
 public:
  explicit Dropped(bool colours) : RowLines(colours, ColourMode::kSixteen) {}
  size_t bytes = 0;

 protected:
  void Taken() override {
    bytes += text().size();
    text().clear();
  }
};

// The plain form (DrawWholeFile) or the fast one (ViewWholeFile).
template <void (*draw)(TallScreen&, std::string_view, ColourTable)>
void BM_WholeFile(benchmark::State& state) {
  const std::string path = DataFile(static_cast<size_t>(state.range(0)));
  const Settings settings = DefaultSettings();
  size_t bytes = 0;
  for (auto _ : state) {
    Dropped lines(state.range(1) != 0);
    TallScreen screen(lines);
    draw(screen, path, ChosenTable(settings));
    screen.Finish();
    bytes += lines.bytes;
  }
  benchmark::DoNotOptimize(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(path)));
}
BENCHMARK(BM_WholeFile<DrawWholeFile>)->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFile<ViewWholeFile>)->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mview

BENCHMARK_MAIN();

// The whole view's key to new screen: End pressed again (the file's end
// known from the first End) on a file of a gigabyte, from the first rows:
// the rows found from the checkpoint before them, drawn into the page and
// painted as the terminal would be sent them. Warm cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench/bench_data.h"
#include "console/page_painter.h"
#include "viewer/row_source.h"
#include "viewer/settings.h"
#include "viewer/whole_view.h"

namespace mview {
namespace {

std::string DataFile(size_t megabytes) {
  std::string path = "/tmp/mview-bench-" + std::to_string(megabytes) + "mb-crlf.txt";
  if (access(path.c_str(), R_OK) != 0) WriteMarkedUpFile(path, megabytes * 1000 * 1000, true);
  return path;
}

void BM_SecondEnd(benchmark::State& state) {
  const std::string path = DataFile(static_cast<size_t>(state.range(0)));
  const Settings settings = DefaultSettings();
  const WindowCells window{80, 25};
  TerminalCaps caps;
  caps.cursor_to = EcmaCursorTo;
  PagePainter painter(caps);
  FileRows rows(path);
  rows.Seek(INT64_MAX);  // the first End: the whole file read once
  const int64_t count = *rows.count();
  Page page;
  std::string out;
  for (auto _ : state) {
    state.PauseTiming();
    MakePage(page, window, rows, 0, 0, "f", "", ChosenTable(settings));  // Home
    out.clear();
    painter.Paint(page, out);
    state.ResumeTiming();
    MakePage(page, window, rows, count - (window.rows - 1), 0, "f", "", ChosenTable(settings));
    out.clear();
    painter.Paint(page, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines"] = static_cast<double>(count);
  state.counters["checkpoints"] = static_cast<double>(rows.checkpoints());
  state.counters["spacing"] = static_cast<double>(rows.spacing());
}
BENCHMARK(BM_SecondEnd)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mview

BENCHMARK_MAIN();

// The plain format's walk: 100 MB of plain text with tabs drawn by the fast
// form and by the plain form, onto the screen and onto a picture (MB/s);
// and the whole program in an 80 x 25 pty, spawn to its prompt, with
// MVIEW_BENCH_BASELINE naming another build's mview to run beside it in
// the same iterations, one after the other.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/pty_run.h"
#include "console/console.h"
#include "console/tall_screen.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/stream_walk.h"

namespace mview {
namespace {

constexpr size_t kBytes = 100 * 1000 * 1000;

// Lines of 0 to 9 words of 1 to 12 letters, a tab before one word in
// three, CR LF ended: text as a 1990s read-me lays out its columns.
const std::string& PlainPath() {
  static const std::string path = [] {
    std::string p = "/tmp/mview-bench-plain-tabs-100mb.txt";
    if (access(p.c_str(), R_OK) == 0) return p;
    BlockWriter out(p);
    std::mt19937 random(7);
    while (out.written() < kBytes) {
      std::string line;
      const int words = static_cast<int>(random() % 10);
      for (int w = 0; w < words; ++w) {
        line += random() % 3 == 0 ? '\t' : ' ';
        for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n) {
          line += static_cast<char>('a' + random() % 26);
        }
      }
      out.Add(line + "\r\n");
    }
    return p;
  }();
  return path;
}

// The file in memory with room behind it, read once.
const std::vector<uint8_t>& PlainText() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(PlainPath(), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    b.resize(b.size() + PaddedBytes::kRoom);
    return b;
  }();
  return bytes;
}

constexpr size_t kPiece = 64 * 1024;  // as the file is read

template <typename Walk>
void FeedAll(Walk& walk, bool fast) {
  const std::vector<uint8_t>& text = PlainText();
  const size_t size = text.size() - PaddedBytes::kRoom;
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t n = std::min(kPiece, size - at);
    if (fast) {
      walk.Feed(PaddedBytes::WithRoomBehind(text.data() + at, n));
    } else {
      walk.FeedPlainly(text.data() + at, n);
    }
  }
  walk.Finish();
}

void PlainOnScreen(benchmark::State& state, bool fast) {
  PlainText();
  for (auto _ : state) {
    Screen screen;
    ScriptedTerminal terminal;
    Console console(screen, terminal);
    console.ClearScreen();
    StreamWalk<Console> walk(console, StreamFormat::kPlain, 7);
    FeedAll(walk, fast);
    benchmark::DoNotOptimize(screen.Row(1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
void BM_PlainOnScreen(benchmark::State& state) { PlainOnScreen(state, true); }
void BM_PlainOnScreenPlainly(benchmark::State& state) { PlainOnScreen(state, false); }
BENCHMARK(BM_PlainOnScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOnScreenPlainly)->Unit(benchmark::kMillisecond);

struct Dropped : RowSink {
  uint64_t rows = 0;
  void TakeRow(const RowCells& row) override {
    rows += row.ch[0];
  }
};

void PlainOnPicture(benchmark::State& state, bool fast) {
  PlainText();
  for (auto _ : state) {
    Dropped sink;
    TallScreen tall(sink, 7);
    StreamWalk<TallScreen> walk(tall, StreamFormat::kPlain, 7, false, kEndlessRows);
    FeedAll(walk, fast);
    tall.Finish(DrawnHeight(walk, StreamFormat::kPlain));
    benchmark::DoNotOptimize(sink.rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
void BM_PlainOnPicture(benchmark::State& state) { PlainOnPicture(state, true); }
void BM_PlainOnPicturePlainly(benchmark::State& state) { PlainOnPicture(state, false); }
BENCHMARK(BM_PlainOnPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOnPicturePlainly)->Unit(benchmark::kMillisecond);

// The program from spawn to its prompt on the file as plain text.
double ToPrompt(const std::string& binary) {
  PtyRun viewer({binary, "--format", "plain", PlainPath()});
  const double seconds = viewer.WaitFor("Press any key ...", 120);
  viewer.Send(" ");
  viewer.Reap();
  return seconds;
}

void BM_PlainProgram(benchmark::State& state) {
  PlainPath();
  const char* baseline = getenv("MVIEW_BENCH_BASELINE");
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const double t = ToPrompt(MVIEW_BINARY);
    const double b = baseline != nullptr ? ToPrompt(baseline) : 0;
    if (t < 0 || b < 0) {
      state.SkipWithError("no prompt");
      return;
    }
    ours.push_back(t);
    theirs.push_back(b);
    state.SetIterationTime(t);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["MB_per_s"] = kBytes / 1e6 / median(ours);
  if (baseline != nullptr) {
    state.counters["base_MB_per_s"] = kBytes / 1e6 / median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
  }
}
BENCHMARK(BM_PlainProgram)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mview

BENCHMARK_MAIN();

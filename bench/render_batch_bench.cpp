// A render batch on several workers against one: 10,000 one-screen files
// (24 lines of 60-78 printable characters with colour escapes, each file
// its own) rendered to PNG into a directory, `-j 1` and `-j N` one after
// the other in each iteration, so that the ratio is measured within one
// run on a machine others share. Also the PNGs' total size for each, which
// must be equal: the workers change where the work is done, not its output.
// The outputs go to /tmp, on the disk, where each file's fsync waits for
// it; BM_RenderBatchInMemory writes them to /dev/shm (tmpfs, where fsync
// costs nothing), which shows the drawing and encoding alone.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "render/batch.h"

namespace mview {
namespace {

constexpr int kFiles = 10000;
const std::string kBinary = MVIEW_BINARY;
// MVIEW_BENCH_BATCH names another place for the inputs and the outputs on
// the disk (its name, and the name with "-out"), so that two runs on one
// machine do not share them.
std::string Place(const char* fallback, const char* suffix) {
  const char* place = getenv("MVIEW_BENCH_BATCH");
  return place != nullptr && *place != '\0' ? std::string(place) + suffix : fallback;
}
const std::string kInputs = Place("/tmp/mview-bench-batch", "");
const std::string kOnDisk = Place("/tmp/mview-bench-batch-out", "-out");
const std::string kInMemory = getenv("MVIEW_BENCH_BATCH") != nullptr
                                  ? "/dev/shm/" + kInputs.substr(kInputs.rfind('/') + 1) + "-out"
                                  : std::string("/dev/shm/mview-bench-batch-out");

// The inputs, made on the first run: file i from a random stream of seed i.
void MakeInputs() {
  mkdir(kInputs.c_str(), 0755);
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = kInputs + "/s" + std::to_string(10000 + i);
    if (access(path.c_str(), R_OK) == 0) continue;
    std::mt19937 random(static_cast<unsigned>(i));
    std::string text;
    for (int line = 0; line < 24; ++line) {
      if (line % 20 == 19) text += '\x02';
      const int length = 60 + static_cast<int>(random() % 19);
      int next_escape = 30 + static_cast<int>(random() % 21);
      for (int k = 0; k < length; ++k) {
        if (--next_escape == 0) {
          text += '\x03';
          text += static_cast<char>('0' + random() % 10);
          next_escape = 30 + static_cast<int>(random() % 21);
        }
        text += static_cast<char>(' ' + random() % 95);
      }
      text += "\r\n";
    }
    std::ofstream(path, std::ios::binary) << text;
  }
}

// mview --render png -j `jobs` of every input into an empty directory: the
// seconds it took (-1 when it failed) and the bytes it wrote.
double RenderAll(int jobs, const std::string& kOutputs, long long* bytes,
                 const std::string& binary = kBinary) {
  if (system(("rm -rf " + kOutputs + " && mkdir " + kOutputs).c_str()) != 0) return -1;
  sync();  // the removal's writes are not this run's
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(kInputs.c_str()) != 0) _exit(120);
    const std::string j = std::to_string(jobs);
    execl(binary.c_str(), binary.c_str(), "--render", "png", "-j", j.c_str(), "-o",
          kOutputs.c_str(), "s*", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *bytes = 0;
  int count = 0;
  DIR* dir = opendir(kOutputs.c_str());
  while (dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
    struct stat st;
    if (e->d_name[0] != '.' && stat((kOutputs + "/" + e->d_name).c_str(), &st) == 0) {
      *bytes += st.st_size;
      ++count;
    }
  }
  if (dir != nullptr) closedir(dir);
  return count == kFiles ? seconds : -1;
}

void RenderBatch(benchmark::State& state, const std::string& outputs) {
  MakeInputs();
  const int jobs = state.range(0) > 0 ? static_cast<int>(state.range(0)) : AvailableCpus();
  double one = 0, many = 0;
  long long bytes_one = 0, bytes_many = 0;
  for (auto _ : state) {
    const double t1 = RenderAll(1, outputs, &bytes_one);
    const double tn = RenderAll(jobs, outputs, &bytes_many);
    if (t1 < 0 || tn < 0) {
      state.SkipWithError("render failed");
      return;
    }
    one += t1;
    many += tn;
    state.SetIterationTime(tn);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["jobs"] = jobs;
  state.counters["ms_per_file_j1"] = one / n / kFiles * 1e3;
  state.counters["ms_per_file_jN"] = many / n / kFiles * 1e3;
  state.counters["speedup"] = one / many;
  state.counters["target"] = 0.75 * std::min(8, jobs);
  state.counters["png_bytes_j1"] = static_cast<double>(bytes_one);
  state.counters["png_bytes_jN"] = static_cast<double>(bytes_many);
  if (bytes_one != bytes_many) state.SkipWithError("the PNGs differ in size between -j 1 and -j N");
  if (system(("rm -rf " + outputs).c_str()) != 0) state.SkipWithError("rm");
}

void BM_RenderBatch(benchmark::State& state) { RenderBatch(state, kOnDisk); }

// -j 1, -j 8 and the default (one worker a CPU) in turn in each iteration,
// on the disk (/tmp is the file system that holds the checkout here): the
// targets are -j 8 at least 6 times -j 1, and the default no slower than
// -j 8. MVIEW_BENCH_BASELINE names another build's mview to run the same
// three beside them, in the same iterations (its figures as base_*).
void BM_RenderBatchSideBySide(benchmark::State& state) {
  MakeInputs();
  const char* baseline = getenv("MVIEW_BENCH_BASELINE");
  double one = 0, eight = 0, all = 0, base[3] = {};
  long long bytes[3] = {}, base_bytes = 0;
  const int jobs[3] = {1, 8, AvailableCpus()};
  for (auto _ : state) {
    double t[3];
    for (int k = 0; k < 3; ++k) {
      t[k] = RenderAll(jobs[k], kOnDisk, &bytes[k]);
      if (baseline != nullptr) {
        const double b = RenderAll(jobs[k], kOnDisk, &base_bytes, baseline);
        if (b < 0) t[k] = -1;
        base[k] += b;
      }
    }
    if (t[0] < 0 || t[1] < 0 || t[2] < 0) {
      state.SkipWithError("render failed");
      return;
    }
    one += t[0];
    eight += t[1];
    all += t[2];
    state.SetIterationTime(t[1]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["default_jobs"] = AvailableCpus();
  state.counters["ms_per_file_j1"] = one / n / kFiles * 1e3;
  state.counters["ms_per_file_j8"] = eight / n / kFiles * 1e3;
  state.counters["ms_per_file_default"] = all / n / kFiles * 1e3;
  state.counters["speedup_j8"] = one / eight;
  state.counters["speedup_default"] = one / all;
  state.counters["default_over_j8"] = all / eight;
  if (baseline != nullptr) {
    state.counters["base_ms_per_file_j1"] = base[0] / n / kFiles * 1e3;
    state.counters["base_ms_per_file_j8"] = base[1] / n / kFiles * 1e3;
    state.counters["base_ms_per_file_default"] = base[2] / n / kFiles * 1e3;
    state.counters["base_speedup_j8"] = base[0] / base[1];
  }
  if (bytes[0] != bytes[1] || bytes[0] != bytes[2]) {
    state.SkipWithError("the PNGs differ in size between -j 1, -j 8 and the default");
  }
  if (system(("rm -rf " + kOnDisk).c_str()) != 0) state.SkipWithError("rm");
}
BENCHMARK(BM_RenderBatchSideBySide)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
void BM_RenderBatchInMemory(benchmark::State& state) { RenderBatch(state, kInMemory); }
// 0: the CPUs this process may run on, as mview's default.
BENCHMARK(BM_RenderBatch)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBatchInMemory)
    ->Arg(8)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mview

BENCHMARK_MAIN();

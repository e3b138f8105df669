// The whole program in a terminal: time to the prompt against a pager, peak
// memory, bytes on the wire, start-up and a long walk.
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
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/pty_run.h"
#include "console/console.h"
#include "console/glyphs.h"
#include "console/painter.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/display.h"
#include "viewer/settings.h"

namespace mview {
namespace {

const std::string kBinary = MVIEW_BINARY;

std::string DataFile(size_t megabytes) {
  std::string path = "/tmp/mview-bench-" + std::to_string(megabytes) + "mb-crlf.txt";
  if (access(path.c_str(), R_OK) != 0) WriteMarkedUpFile(path, megabytes * 1000 * 1000, true);
  return path;
}

// Runs mview on `file` to its bottom-row prompt and ends it with a key.
// Returns the seconds from the spawn to the prompt (-1 when it never came);
// `peak` receives the peak resident size in KiB.
double RunToPrompt(const std::string& file, const std::string& cwd = ".", long* peak = nullptr,
                   double timeout_s = 60) {
  PtyRun viewer({kBinary, file}, cwd);
  double seconds = viewer.WaitFor("Press any key ...", timeout_s);
  viewer.Send(" ");
  long kib = viewer.Reap();
  if (peak != nullptr) *peak = kib;
  return seconds;
}

// mview from spawn to the last byte of its prompt, and the pager from spawn
// to the end of the same file, one after the other in each iteration.
void BM_ProgramVsPager(benchmark::State& state) {
  std::string file = DataFile(100);
  double mview_total = 0, pager_total = 0;
  for (auto _ : state) {
    double t = RunToPrompt(file);
    PtyRun pager({"/usr/bin/less", "-f", "+G", "-X", file});
    double p = pager.WaitFor("(END)");
    pager.Send("q");
    pager.Reap();
    if (t < 0 || p < 0) state.SkipWithError("no prompt");
    mview_total += t;
    pager_total += p;
    state.SetIterationTime(t);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["mview_ms"] = mview_total / n * 1e3;
  state.counters["pager_ms"] = pager_total / n * 1e3;
  state.counters["ratio"] = mview_total / pager_total;
}
BENCHMARK(BM_ProgramVsPager)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Peak resident size viewing files of 1 MB, 100 MB and 1 GB.
void BM_PeakMemory(benchmark::State& state) {
  size_t megabytes = static_cast<size_t>(state.range(0));
  std::string file = DataFile(megabytes);
  long peak = 0;
  for (auto _ : state) {
    if (RunToPrompt(file, ".", &peak, 120) < 0) state.SkipWithError("no prompt");
  }
  state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bytes of the first screen of a file of 25 full rows with a colour change
// every 10 characters, against the least any painter could send: each
// glyph, the shortest change at each change of attribute, one cursor move
// per row.
void BM_BytesOnTheWire(benchmark::State& state) {
  std::string content;
  for (int row = 0; row < 25; ++row) {
    for (int block = 0; block < 8; ++block) {
      content += "\x03" + std::to_string((row + block) % 10);
      for (int i = 0; i < 10; ++i) content += static_cast<char>('A' + (row + block + i) % 26);
    }
    content += "\r\n";
  }
  std::string path = "/tmp/mview-bench-wire.txt";
  std::ofstream(path, std::ios::binary) << content;
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.ClearScreen();
  ViewFile(console, path, ChosenTable(DefaultSettings()));
  size_t sent = 0, least = 0;
  for (auto _ : state) {
    TerminalCaps caps;
    Painter painter(caps);
    std::string out;
    painter.Paint(screen, out);
    sent = out.size();
  }
  int previous = -1;
  for (int row = 1; row <= kRows; ++row) {
    least += EcmaCursorTo(row - 1, 0).size();
    for (int column = 1; column <= kColumns; ++column) {
      Cell cell = screen.At(column, row);
      least += AttributeChange(previous, cell.attr, ColourMode::kSixteen).size();
      previous = cell.attr;
      least += GlyphBytes(cell.ch, true).size();
    }
  }
  // An unchanged screen painted again, and the next file's screen.
  TerminalCaps caps;
  Painter painter(caps);
  std::string first, again;
  painter.Paint(screen, first);
  painter.Paint(screen, again);
  state.counters["bytes"] = static_cast<double>(sent);
  state.counters["least"] = static_cast<double>(least);
  state.counters["ratio"] = static_cast<double>(sent) / static_cast<double>(least);
  state.counters["unchanged_repaint"] = static_cast<double>(again.size());
}
BENCHMARK(BM_BytesOnTheWire)->Iterations(100);

// Spawn to the first painted screen of a one-line file, against /bin/true in
// the same harness, alternated.
void BM_StartUp(benchmark::State& state) {
  std::string dir = "/tmp/mview-bench-startup";
  mkdir(dir.c_str(), 0755);
  std::ofstream(dir + "/one.txt") << "one line\r\n";
  std::ofstream(dir + "/defaults.qvk", std::ios::binary) << std::string(58, '\x07');
  double viewer_total = 0, true_total = 0, pager_total = 0;
  for (auto _ : state) {
    double t = RunToPrompt("one.txt", dir);
    PtyRun empty({"/bin/true"}, dir);
    double e = empty.WaitEnd();
    empty.Reap();
    // The pager to its first screen of the same file, and its prompt.
    PtyRun pager({"/usr/bin/less", "-X", "one.txt"}, dir);
    double p = pager.WaitFor("(END)", 5);
    pager.Send("q");
    pager.Reap();
    viewer_total += t;
    true_total += e;
    pager_total += p;
    state.SetIterationTime(t);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["mview_ms"] = viewer_total / n * 1e3;
  state.counters["true_ms"] = true_total / n * 1e3;
  state.counters["over_true_ms"] = (viewer_total - true_total) / n * 1e3;
  state.counters["pager_ms"] = pager_total / n * 1e3;
  state.counters["x_pager"] = viewer_total / pager_total;
}
BENCHMARK(BM_StartUp)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int Descriptors(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A mask over 10,000 small files walked with 10,000 keys.
void BM_LongWalk(benchmark::State& state) {
  constexpr int kFiles = 10000;
  std::string dir = "/tmp/mview-bench-walk";
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < kFiles; ++i) {
    std::string name = dir + "/w" + std::to_string(100000 + i);
    if (access(name.c_str(), R_OK) != 0) std::ofstream(name) << "walk file " << (100000 + i);
  }
  for (auto _ : state) {
    PtyRun viewer({kBinary, "w*"}, dir);
    // Each repaint ends by showing the cursor; only the cells that differ
    // from the previous file are sent, so the text is no sign of it.
    const std::string shown = "\x1b[?25h";
    viewer.WaitFor("walk file 100000");
    viewer.WaitForCount(shown, 1);
    int fds_start = Descriptors(viewer.pid());
    long rss_start = ResidentKiB(viewer.pid());
    double start = viewer.Seconds();
    bool ok = true;
    for (int i = 1; i < kFiles && ok; ++i) {
      viewer.Send(" ");
      ok = viewer.WaitForCount(shown, static_cast<size_t>(i) + 1) >= 0;
    }
    if (!ok) state.SkipWithError("a file did not show");
    state.counters["files"] = kFiles;
    double per_file = (viewer.Seconds() - start) / (kFiles - 1);
    state.counters["fds_start"] = fds_start;
    state.counters["fds_end"] = Descriptors(viewer.pid());
    state.counters["rss_start_KiB"] = static_cast<double>(rss_start);
    state.counters["rss_end_KiB"] = static_cast<double>(ResidentKiB(viewer.pid()));
    state.counters["ms_per_file"] = per_file * 1e3;
    viewer.Send("\x1b");
    viewer.Reap();
    state.SetIterationTime(per_file);
  }
}
BENCHMARK(BM_LongWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The median of `runs`.
double Median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs.empty() ? 0 : runs[runs.size() / 2];
}

// Standard input through a pipe (`cat FILE | mview -`) to its prompt,
// against the file named, alternately; medians. Beside them the pipe
// alone, the same file through `cat` into a second `cat` that throws it
// away, to the same prompt's words printed after it (pipe_ms): what no
// reader of the pipe can go below.
void BM_StandardInput(benchmark::State& state) {
  const std::string file = DataFile(100);
  std::vector<double> piped, named, pipe_alone;
  for (auto _ : state) {
    PtyRun viewer({"/bin/sh", "-c", "cat '" + file + "' | exec '" + kBinary + "' -"});
    const double p = viewer.WaitFor("Press any key ...", 60);
    viewer.Send(" ");
    viewer.Reap();
    const double n = RunToPrompt(file);
    PtyRun pipe({"/bin/sh", "-c", "cat '" + file + "' | cat > /dev/null; echo 'Press any key ...'"});
    const double a = pipe.WaitFor("Press any key ...", 60);
    pipe.Reap();
    if (p < 0 || n < 0 || a < 0) state.SkipWithError("no prompt");
    piped.push_back(p);
    named.push_back(n);
    pipe_alone.push_back(a);
    state.SetIterationTime(p);
  }
  state.counters["piped_ms"] = Median(piped) * 1e3;
  state.counters["named_ms"] = Median(named) * 1e3;
  state.counters["pipe_ms"] = Median(pipe_alone) * 1e3;
  state.counters["x_named"] = Median(piped) / Median(named);
  state.counters["pipe_x_named"] = Median(pipe_alone) / Median(named);
}
BENCHMARK(BM_StandardInput)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// Each shape of 100 MB to its prompt, against the typical file and the
// pager reaching the end of the same file, in one run; medians.
void BM_Shapes(benchmark::State& state) {
  const Shape& shape = Shapes()[state.range(0)];
  const std::string path = "/tmp/mview-bench-shape-" + std::to_string(state.range(0)) + ".txt";
  if (access(path.c_str(), R_OK) != 0) WriteShapeFile(path, 100 * 1000 * 1000, shape);
  const std::string typical = DataFile(100);
  std::vector<double> shapes, typicals, pagers;
  for (auto _ : state) {
    double t = RunToPrompt(path);
    double u = RunToPrompt(typical);
    // The pager may take far longer on some shapes (one line of 100 MB of
    // control characters): a bounded wait, and -1 in the figure when it ran out.
    PtyRun pager({"/usr/bin/less", "-f", "+G", "-X", path});
    double p = pager.WaitFor("(END)", 20);
    pager.Send("q");
    if (t < 0 || u < 0) state.SkipWithError("no prompt");
    shapes.push_back(t);
    typicals.push_back(u);
    pagers.push_back(p);
    state.SetIterationTime(t);
  }
  state.counters["shape_ms"] = Median(shapes) * 1e3;
  state.counters["typical_ms"] = Median(typicals) * 1e3;
  state.counters["pager_ms"] = Median(pagers) * 1e3;
  state.counters["x_typical"] = Median(shapes) / Median(typicals);
  state.counters["x_pager"] = Median(shapes) / Median(pagers);
  state.SetLabel(shape.name);
}
BENCHMARK(BM_Shapes)
    ->DenseRange(0, static_cast<int>(kShapeCount) - 1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Bytes the program writes for the first screen of a one-line file, to the
// end of its prompt, in a terminal that clears in the current background.
void BM_OneLineScreenBytes(benchmark::State& state) {
  const std::string dir = "/tmp/mview-bench-startup";
  mkdir(dir.c_str(), 0755);
  std::ofstream(dir + "/one.txt") << "one line\r\n";
  std::ofstream(dir + "/defaults.qvk", std::ios::binary) << std::string(58, '\x07');
  size_t bytes = 0;
  for (auto _ : state) {
    PtyRun viewer({kBinary, "one.txt"}, dir);
    viewer.WaitFor("Press any key ...");
    viewer.WaitFor("\x1b[?25h", 2);
    bytes = viewer.bytes();
    viewer.Send(" ");
    viewer.Reap();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OneLineScreenBytes)->Iterations(5);

// A directory of 100,000 empty entries and one.txt, made once.
std::string LargeDirectory() {
  const std::string large = "/tmp/mview-bench-startup-large";
  mkdir(large.c_str(), 0755);
  std::ofstream(large + "/one.txt") << "one line\r\n";
  for (int i = 0; i < 100000; ++i) {
    std::string name = large + "/e" + std::to_string(i);
    if (i % 10000 == 0 && access(name.c_str(), R_OK) == 0) continue;
    int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
  }
  return large;
}

// A named file viewed in a directory of 100,000 entries, against the same
// in a directory that holds only it, alternated: the name is looked up,
// not searched for.
void BM_StartUpInALargeDirectory(benchmark::State& state) {
  const std::string small = "/tmp/mview-bench-startup-small";
  const std::string large = LargeDirectory();
  mkdir(small.c_str(), 0755);
  std::ofstream(small + "/one.txt") << "one line\r\n";
  double in_small = 0, in_large = 0;
  for (auto _ : state) {
    double s = RunToPrompt("one.txt", small);
    double l = RunToPrompt("one.txt", large);
    if (s < 0 || l < 0) state.SkipWithError("no prompt");
    in_small += s;
    in_large += l;
    state.SetIterationTime(l);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["small_dir_ms"] = in_small / n * 1e3;
  state.counters["large_dir_ms"] = in_large / n * 1e3;
  state.counters["ratio"] = in_large / in_small;
}
BENCHMARK(BM_StartUpInALargeDirectory)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// The listing of a directory of 100,000 entries (mview without a name),
// from spawn to its first "--MORE--".
void BM_ListingInALargeDirectory(benchmark::State& state) {
  const std::string large = LargeDirectory();
  double total = 0;
  for (auto _ : state) {
    PtyRun viewer({kBinary}, large);
    double t = viewer.WaitFor("--MORE--", 20);
    if (t < 0) state.SkipWithError("no --MORE--");
    total += t;
    state.SetIterationTime(t);
  }
  state.counters["first_more_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_ListingInALargeDirectory)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Ctrl-C while a line of 200 GB (a sparse file without a line end) is
// being skipped: from the key to the program's end.
void BM_BreakWhileSkipping(benchmark::State& state) {
  const std::string path = "/tmp/mview-bench-200g.img";
  if (access(path.c_str(), R_OK) != 0) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) std::fclose(f);
    if (truncate(path.c_str(), off_t{200} << 30) != 0) state.SkipWithError("no sparse file");
  }
  double total = 0;
  for (auto _ : state) {
    PtyRun viewer({kBinary, path});
    viewer.WaitFor("\x1b[?25l", 5);  // the screen has been taken over
    usleep(300 * 1000);
    auto sent = std::chrono::steady_clock::now();
    viewer.Send("\x03");
    double end = viewer.WaitEnd(120);
    viewer.Reap();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    if (end < 0) state.SkipWithError("did not end");
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["break_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_BreakWhileSkipping)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Runs `argv` to its end with no terminal; the seconds it took.
double RunToEnd(const std::vector<std::string>& argv, const std::string& cwd = ".") {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 100 MB file rendered to each format, against the display drawing it
// in this process: what rendering adds to the display.
void BM_RenderBigFile(benchmark::State& state) {
  static const char* const kFormats[] = {"png", "html", "ansi", "text"};
  const std::string format = kFormats[state.range(0)];
  const std::string file = DataFile(100);
  double render = 0, display = 0;
  for (auto _ : state) {
    double t = RunToEnd({kBinary, "--render", format, "-o", "/tmp/mview-bench-render.out", file});
    if (t < 0) state.SkipWithError("render failed");
    Screen screen;
    ScriptedTerminal terminal;
    Console console(screen, terminal);
    console.ClearScreen();
    auto start = std::chrono::steady_clock::now();
    ViewFile(console, file, ChosenTable(DefaultSettings()));
    display += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    render += t;
    state.SetIterationTime(t);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["render_ms"] = render / n * 1e3;
  state.counters["display_ms"] = display / n * 1e3;
  state.counters["added_ms"] = (render - display) / n * 1e3;
  state.SetLabel(format);
}
BENCHMARK(BM_RenderBigFile)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The 10,000 small files of the walk rendered into a directory: per file.
void BM_RenderWalk(benchmark::State& state) {
  constexpr int kFiles = 10000;
  const std::string dir = "/tmp/mview-bench-walk";
  const std::string out = "/tmp/mview-bench-walk-out";
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < kFiles; ++i) {
    std::string name = dir + "/w" + std::to_string(100000 + i);
    if (access(name.c_str(), R_OK) != 0) std::ofstream(name) << "walk file " << (100000 + i);
  }
  for (auto _ : state) {
    if (system(("rm -rf " + out + " && mkdir " + out).c_str()) != 0) state.SkipWithError("mkdir");
    double t = RunToEnd({kBinary, "--render", "png", "-o", out, "w*"}, dir);
    if (t < 0) state.SkipWithError("render failed");
    state.counters["ms_per_file"] = t / kFiles * 1e3;
    state.SetIterationTime(t / kFiles);
  }
}
BENCHMARK(BM_RenderWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mview

BENCHMARK_MAIN();

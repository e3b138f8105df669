// Where the viewer gets the screen's picture from, measured: the renderer
// as a second process (what the viewer does) against drawing in the
// viewer's own process with zlib and libpng loaded on demand.
//
// - BM_RendererStart: the renderer started, its font loaded, the first
//   picture back, the renderer ended.
// - BM_RendererPicture/0|1: one picture through the pipe, palette pixels
//   (for sixel) or a PNG (for kitty), the renderer running.
// - BM_LoadOnDemand: a fresh process that, like an in-process viewer would,
//   loads zlib and libpng with dlopen and reads the gzipped font.
// - BM_DrawInProcess, BM_PngInProcess: the same drawing and PNG in process.
// - BM_EncodeSixel, BM_KittyShow: the bytes the terminal is sent.
// - BM_KeyToPicture/0|1: the whole program in a pseudo-terminal, from a
//   key typed at the name prompt to the end of the new picture on the
//   wire, with --graphics sixel (0) or kitty (1).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "console/graphics.h"
#include "console/painter.h"
#include "render/font.h"
#include "render/formats.h"
#include "render/screen_picture.h"
#include "bench/pty_run.h"
#include "tests/support/screen_cells.h"
#include "viewer/picture_client.h"

namespace mview {
namespace {

// A full screen of text in many colours.
Screen BusyScreen() {
  Screen screen;
  for (int i = 0; i < kRows * kColumns - 1; ++i) {
    screen.set_text_attribute(static_cast<uint8_t>((i / 7) % 128));
    const uint8_t byte = static_cast<uint8_t>(' ' + (i * 37) % 95);
    screen.WritePlain(&byte, 1);
  }
  return screen;
}

void BM_RendererStart(benchmark::State& state) {
  const Screen screen = BusyScreen();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    {
      RendererPictures pictures(MVIEW_RENDER_BINARY);
      PictureSource::Picture picture;
      if (!pictures.Draw(screen, PictureSource::Look{}, &picture)) state.SkipWithError("no picture");
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_RendererStart)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_RendererPicture(benchmark::State& state) {
  Screen screen = BusyScreen();
  RendererPictures pictures(MVIEW_RENDER_BINARY);
  PictureSource::Look look;
  look.form = state.range(0) ? PictureSource::Form::kPng : PictureSource::Form::kPixels;
  PictureSource::Picture picture;
  pictures.Draw(screen, look, &picture);
  size_t bytes = 0;
  for (auto _ : state) {
    if (!pictures.Draw(screen, look, &picture)) state.SkipWithError("no picture");
    bytes = look.form == PictureSource::Form::kPng ? picture.png.size() : picture.pixels.pixels.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RendererPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoadOnDemand(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      execl(MVIEW_LOAD_ON_DEMAND_BINARY, MVIEW_LOAD_ON_DEMAND_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the probe failed");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_LoadOnDemand)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// The same process doing nothing: what BM_LoadOnDemand pays to start at all.
void BM_EmptyProcess(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      execl(MVIEW_LOAD_ON_DEMAND_BINARY, MVIEW_LOAD_ON_DEMAND_BINARY, "--nothing",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    waitpid(pid, nullptr, 0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_EmptyProcess)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

const Font& TheFont() {
  static const Font font = [] {
    std::string error;
    return FindFont("", error).value_or(Font{});
  }();
  return font;
}

void BM_DrawInProcess(benchmark::State& state) {
  const Cells cells = CellsOf(BusyScreen());
  CellPictureOptions options;
  options.cursor_column = options.cursor_row = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawCells(cells.ch, cells.attr, TheFont(), options));
  }
}
BENCHMARK(BM_DrawInProcess)->Unit(benchmark::kMicrosecond);

void BM_PngInProcess(benchmark::State& state) {
  const Screen screen = BusyScreen();
  const Picture picture = DrawPicture(screen, TheFont(), 9);
  for (auto _ : state) benchmark::DoNotOptimize(EncodePng(picture));
}
BENCHMARK(BM_PngInProcess)->Unit(benchmark::kMicrosecond);

void BM_EncodeSixel(benchmark::State& state) {
  const Cells cells = CellsOf(BusyScreen());
  const PalettePixels picture = DrawCells(cells.ch, cells.attr, TheFont(), CellPictureOptions{});
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = EncodeSixel(picture, kVgaPalette);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeSixel)->Unit(benchmark::kMicrosecond);

void BM_KittyShow(benchmark::State& state) {
  const std::string png = EncodePng(DrawPicture(BusyScreen(), TheFont(), 9));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = KittyShow(1, png);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_KittyShow)->Unit(benchmark::kMicrosecond);

// Where the `n`th picture (from 1) has been sent whole, or npos.
size_t PictureEnd(const std::string& out, size_t n, bool kitty) {
  const std::string start = kitty ? "\x1b_Ga=T," : "\x1bP0;1;0q";
  size_t at = std::string::npos;
  for (size_t k = 0, from = 0; k < n; ++k, from = at + 1) {
    at = out.find(start, from);
    if (at == std::string::npos) return at;
  }
  if (!kitty) {
    const size_t end = out.find("\x1b\\", at);
    return end == std::string::npos ? end : end + 2;
  }
  // The kitty command's last chunk: the first without m=1.
  for (;;) {
    const size_t end = out.find("\x1b\\", at);
    if (end == std::string::npos) return end;
    const size_t data = out.find(';', at);
    if (out.substr(at, std::min(data, end) - at).find("m=1") == std::string::npos) return end + 2;
    at = end + 2;
  }
}

void BM_KeyToPicture(benchmark::State& state) {
  const bool kitty = state.range(0) == 1;
  const std::string dir = "/tmp/mview-bench-picture";
  mkdir(dir.c_str(), 0755);
  for (auto _ : state) {
    PtyRun run({MVIEW_BINARY, "--graphics", kitty ? "kitty" : "sixel"}, dir);
    while (PictureEnd(run.output(), 1, kitty) == std::string::npos) {
      if (run.ReadSome() < 0) {
        state.SkipWithError("no first picture");
        break;
      }
    }
    const auto start = std::chrono::steady_clock::now();
    run.Send("x");
    while (PictureEnd(run.output(), 2, kitty) == std::string::npos) {
      if (run.ReadSome() < 0) {
        state.SkipWithError("no second picture");
        break;
      }
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    run.Send("\x03");
    run.Reap();
  }
}
BENCHMARK(BM_KeyToPicture)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mview

BENCHMARK_MAIN();

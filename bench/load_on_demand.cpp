// What drawing the picture inside the viewer would cost at start: a process
// linked like the viewer (neither zlib nor libpng) that loads both with
// dlopen, as an in-process picture would, and reads the gzipped console
// font through zlib. For bench/picture_bench.cpp; "--nothing" only starts
// and ends, for the process's own cost.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--nothing") == 0) return 0;
  void* z = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  void* png = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
  if (z == nullptr || png == nullptr) return 1;
  using GzOpen = void* (*)(const char*, const char*);
  using GzRead = int (*)(void*, void*, unsigned);
  using GzClose = int (*)(void*);
  auto gz_open = reinterpret_cast<GzOpen>(dlsym(z, "gzopen"));
  auto gz_read = reinterpret_cast<GzRead>(dlsym(z, "gzread"));
  auto gz_close = reinterpret_cast<GzClose>(dlsym(z, "gzclose"));
  if (gz_open == nullptr || gz_read == nullptr || gz_close == nullptr) return 1;
  void* f = gz_open("/usr/share/consolefonts/default8x16.psf.gz", "rb");
  if (f == nullptr) return 1;
  static char buffer[1 << 16];
  long total = 0;
  for (int n; (n = gz_read(f, buffer, sizeof buffer)) > 0;) total += n;
  gz_close(f);
  return total > 4096 ? 0 : 1;
}

#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs them: the display against
# its read() floor, then the whole program in a pseudo-terminal (against the
# pager less, /bin/true, memory, bytes on the wire, a long walk). Test data
# is generated under /tmp on the first run (about 1.3 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMVIEW_TESTS=OFF -DMVIEW_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target mview_bench mview_program_bench mview_render_batch_bench mview_whole_bench mview_whole_view_bench mview_picture_bench mview_decoders_bench mview
build-bench/mview_bench "$@"
build-bench/mview_program_bench "$@"
build-bench/mview_render_batch_bench "$@"
build-bench/mview_whole_bench "$@"
build-bench/mview_whole_view_bench "$@"
build-bench/mview_picture_bench "$@"
build-bench/mview_decoders_bench "$@"

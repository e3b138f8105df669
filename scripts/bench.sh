#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs them. Test data is
# generated under /tmp on the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMVIEW_TESTS=OFF -DMVIEW_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target mview_bench
exec build-bench/mview_bench "$@"

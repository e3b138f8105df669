#!/usr/bin/env bash
# Builds mview and runs every test: unit tests and end-to-end tests in a
# pseudo-terminal, then the same again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), then each fuzz target for a short while
# (FUZZ_SECONDS, default 15) in a fuzz build of its own (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 120

CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMVIEW_TESTS=ON -DMVIEW_SANITIZE=ON -DMVIEW_FUZZ=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 300

# A quarter of the processors fuzz at once.
FUZZ_JOBS="${FUZZ_JOBS:-$(( $(nproc) / 4 > 0 ? $(nproc) / 4 : 1 ))}" \
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}"

#!/usr/bin/env bash
# Builds mview and runs every test: unit tests and end-to-end tests in a
# pseudo-terminal, then the same again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), then each fuzz target for a short while
# (FUZZ_SECONDS, default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 120

CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMVIEW_TESTS=ON -DMVIEW_SANITIZE=ON -DMVIEW_FUZZ=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 300

bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}"

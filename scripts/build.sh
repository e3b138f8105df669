#!/usr/bin/env bash
# Builds mview, mview-settings and their tests in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMVIEW_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"

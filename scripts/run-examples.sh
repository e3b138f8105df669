#!/usr/bin/env bash
# Builds mview and mview-settings (Release, in build-release/) and shows the
# bundled examples, one screen per file: any key for the next, ESC to stop.
# The console font comes too: without it a terminal that shows images gets
# cells instead of the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh examples
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j"$(nproc)" --target mview mview-settings mview-render
exec build-release/mview examples/*.txt

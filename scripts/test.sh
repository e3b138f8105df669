#!/usr/bin/env bash
# Builds mview and runs every test: unit tests and end-to-end tests in a
# pseudo-terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 120

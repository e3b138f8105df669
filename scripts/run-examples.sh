#!/usr/bin/env bash
# Builds mview and shows the bundled examples, one screen per file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
exec build/mview 'examples/*.txt'

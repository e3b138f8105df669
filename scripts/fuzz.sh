#!/usr/bin/env bash
# Runs each libFuzzer target for SECONDS (default 15) from the seed corpus
# in tests/fuzz/corpus (and, for the display, the files in examples/). Needs the sanitizer build (scripts/test.sh makes it
# in build-asan). Any finding fails the run and leaves its input in
# build-asan/fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
mkdir -p build-asan/fuzz-findings
for target in display keys key_replies line_editor mask settings settings_args; do
  work="$(mktemp -d)"
  cp -r "tests/fuzz/corpus/$target/." "$work/"
  # The display also starts from the examples as they stand.
  if [[ $target == display ]]; then
    for f in examples/*.txt; do cp "$f" "$work/example-$(basename "$f")"; done
  fi
  if ! build-asan/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -artifact_prefix=build-asan/fuzz-findings/"$target"- \
      -print_final_stats=1 "$work" > "build-asan/fuzz-$target.log" 2>&1; then
    tail -40 "build-asan/fuzz-$target.log"
    echo "fuzz_$target: FINDING"
    exit 1
  fi
  runs=$(grep -m1 '^stat::number_of_executed_units' "build-asan/fuzz-$target.log" | awk '{print $2}')
  echo "fuzz_$target: ${runs:-?} runs in ${seconds}s, no finding"
  rm -rf "$work"
done

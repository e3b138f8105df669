#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz, a build of their own (clang,
# AddressSanitizer and UBSan, every library instrumented for coverage), and
# runs each target, tests/fuzz/fuzz_NAME.cpp, for SECONDS (default 15) from
# its seed corpus in tests/fuzz/corpus/NAME/ (the display and the whole file
# also start from examples/, the whole file from the display's seeds, the
# font targets from the console font when it is installed).
#   scripts/fuzz.sh [SECONDS]     FUZZ_JOBS=N runs N targets at once (default 1)
# Each target's line gives its runs and the coverage it reached (libFuzzer's
# cov: and ft: figures); its whole log is build-fuzz/fuzz-NAME.log. Any
# finding fails the run and leaves its input in build-fuzz/fuzz-findings/.
#
# A target may only write beneath its own directories. Where the machine
# allows it (root, or a user namespace), each runs in a private mount
# namespace with every mount read-only but its work directory and the
# findings, and before the targets run a probe inside such a namespace must
# fail to create a file in /, /dev, /tmp, $HOME and the checkout. Where no
# such namespace can be made, the targets run unconfined and after the run
# any regular file outside their directories that is newer than the run's
# start fails it, except files a running process still holds open for
# writing, such as this script's own log (FUZZ_SCAN_SKIP: more paths,
# separated by colons, that other work of the machine is writing to).
#   FUZZ_TARGETS="NAME ..." runs only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
jobs="${FUZZ_JOBS:-1}"
out=build-fuzz

CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMVIEW_SANITIZE=ON -DMVIEW_FUZZ=ON >/dev/null
if ! cmake --build "$out" -j"${BUILD_JOBS:-$(nproc)}" > "$out/build.log" 2>&1; then
  tail -60 "$out/build.log"
  exit 1
fi
mkdir -p "$out/fuzz-findings"
started="$(mktemp)"
trap 'rm -f "$started"' EXIT

# Runs a command in a private mount namespace where only the directories
# given before `--` can be written; prints nothing.
confined() {
  local writable=()
  while [[ $1 != -- ]]; do writable+=("$1"); shift; done
  shift
  unshare --mount --propagation private bash -c '
    set -e
    mounts="$(findmnt -rno TARGET)"
    while [[ $1 != -- ]]; do mount --bind "$1" "$1"; shift; done
    shift
    while IFS= read -r target; do
      target="$(printf "%b" "$target")"
      mount -o remount,bind,ro "$target" 2>/dev/null || true
    done <<< "$mounts"
    exec "$@"' confined "${writable[@]}" -- "$@"
}
if unshare --mount --propagation private true 2>/dev/null; then
  confine=1
  # The namespace must hold: nothing but the given directories writable.
  probe_dir="$(mktemp -d)"
  leaks="$(confined "$probe_dir" -- bash -c '
    for dir in / /dev /tmp "$HOME" "$PWD" "$0"; do
      probe="$dir/.fuzz-probe-$$"
      if (: > "$probe") 2>/dev/null; then rm -f "$probe"; [[ $dir == "$0" ]] || echo "$dir"
      elif [[ $dir == "$0" ]]; then echo "(its own directory is not writable)"; fi
    done' "$probe_dir" 2>&1 || echo "(the probe did not run)")"
  rm -rf "$probe_dir"
  if [[ -n $leaks ]]; then
    echo "fuzz: the targets' namespace is not confined; writable: $leaks" >&2
    exit 1
  fi
else
  confine=0
  echo "fuzz: no private mount namespace here; the targets run unconfined, checked after" >&2
fi

targets=()
for source in tests/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)"
  name="${name#fuzz_}"
  if [[ -n ${FUZZ_TARGETS:-} && " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  if [[ ! -x $out/fuzz_$name ]]; then
    echo "$source is not built: add mview_fuzz_target($name) to CMakeLists.txt" >&2
    exit 1
  fi
  targets+=("$name")
done

# One target: its result line in $out/fuzz-NAME.result, status 1 on a finding.
run_one() {
  local target="$1" work max_len=4096
  # The corpus, and beside it the target's own files (TMPDIR), removed after.
  work="$(mktemp -d)"
  local corpus="$work/corpus"
  mkdir "$corpus" "$work/tmp"
  if [[ -d tests/fuzz/corpus/$target ]]; then cp -r "tests/fuzz/corpus/$target/." "$corpus/"; fi
  case "$target" in
    display)
      for f in examples/*.txt; do cp "$f" "$corpus/example-$(basename "$f")"; done ;;
    whole)
      # The whole file starts from the display's seeds.
      cp -r tests/fuzz/corpus/display/. "$corpus/"
      for f in examples/*.txt; do cp "$f" "$corpus/example-$(basename "$f")"; done ;;
    psf | gzip)
      # A whole font of 256 glyphs is 4 KiB and more.
      max_len=16384
      for f in /usr/share/consolefonts/default8x16.psf.gz; do
        if [[ -r $f ]]; then zcat "$f" > "$corpus/console-font"; fi
      done ;;
  esac
  local log="$out/fuzz-$target.log" status=0
  local run=(env TMPDIR="$work/tmp" "$out/fuzz_$target" -max_total_time="$seconds"
    -max_len="$max_len" -timeout=10 -artifact_prefix="$out/fuzz-findings/$target-"
    -print_final_stats=1 "$corpus")
  if ((confine)); then
    confined "$work" "$out/fuzz-findings" -- "${run[@]}" > "$log" 2>&1 || status=1
  else
    "${run[@]}" > "$log" 2>&1 || status=1
  fi
  rm -rf "$work"
  local runs cov ft
  runs=$(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  if ((status == 0)); then
    echo "fuzz_$target: ${runs:-?} runs in ${seconds}s, cov: ${cov:-?} ft: ${ft:-?}, no finding" \
      > "$out/fuzz-$target.result"
  else
    { tail -40 "$log"; echo "fuzz_$target: FINDING (see $log)"; } > "$out/fuzz-$target.result"
  fi
  return "$status"
}

failed=0
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || failed=1; done
  run_one "$target" &
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || failed=1; done
wait || failed=1
for target in "${targets[@]}"; do cat "$out/fuzz-$target.result"; done

# Confined, a target could write nowhere but its own directories (the probe
# above showed it). Unconfined, nothing may have been written outside them.
if ((confine)); then
  echo "fuzz: each target ran where only its own directories can be written"
  exit "$failed"
fi

# Files some running process holds open for writing (this script's own log
# among them): written by others, not by the targets, which have all ended.
open_for_writing() {
  local info key value
  for info in /proc/[0-9]*/fdinfo/*; do
    while read -r key value; do
      if [[ $key == flags: ]]; then
        if (((8#$value & 3) != 0)); then readlink "${info/\/fdinfo\//\/fd\/}"; fi
        break
      fi
    done < "$info"
  done 2>/dev/null | sort -u
}
skip=(/proc /sys /tmp /var/tmp "$(realpath "$out")")
IFS=: read -r -a more <<< "${FUZZ_SCAN_SKIP:-}"
for path in "${more[@]}"; do [[ -n $path ]] && skip+=("$(realpath -m "$path")"); done
prune=()
for path in "${skip[@]}"; do prune+=(-path "$path" -prune -o); done
written="$(find / /dev -xdev "${prune[@]}" -type f -newer "$started" -print 2>/dev/null |
  grep -vxFf <(open_for_writing; echo /nonexistent) | head -20 || true)"
if [[ -n $written ]]; then
  echo "fuzz: files outside the targets' directories were written during the run:" >&2
  echo "$written" >&2
  failed=1
fi
exit "$failed"

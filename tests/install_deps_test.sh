#!/bin/sh
# scripts/install-deps.sh and scripts/run-examples.sh, run from a copy of
# the scripts in a temporary directory with apt-get, dpkg-query, sudo,
# sleep, cmake and the viewer replaced by stand-ins that say what they were
# asked: a lock another package manager holds is waited for (and said so),
# up to 60 tries; any other failure ends the run at once; run-examples.sh
# installs the console font.
set -eu
scripts="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/bin" "$work/repo/examples"
cp "$scripts/install-deps.sh" "$scripts/run-examples.sh" "$work/repo/scripts/"
: > "$work/repo/examples/1.txt"

stub() {  # stub NAME BODY: a stand-in on PATH
  printf '#!/bin/sh\n%s\n' "$2" > "$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stub dpkg-query 'exit 1'  # nothing installed
stub sudo 'exec "$@"'
stub sleep 'echo slept >> "$WORK/log"'
# apt-get: each call logged; "update" fails with the lock held while the
# file "locked" still counts down.
stub apt-get '
echo "apt-get $*" >> "$WORK/log"
n=$(cat "$WORK/locked" 2>/dev/null || echo 0)
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) > "$WORK/locked"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt)" >&2
  exit 100
fi
if [ -e "$WORK/broken" ]; then echo "E: Unable to locate package x" >&2; exit 100; fi
exit 0'
# cmake "builds" the viewer: a stand-in that logs what it shows.
stub mview 'echo "mview $*" >> "$WORK/log"'
stub cmake 'mkdir -p build-release && cp "$WORK/bin/mview" build-release/mview'
export WORK="$work" PATH="$work/bin:$PATH"
failed=0
check() {  # check WHAT CONDITION...
  what=$1; shift
  if "$@"; then :; else echo "FAIL: $what"; failed=1; fi
}
run() {  # run SCRIPT ARGS...: status in $status, standard error in $work/err
  : > "$work/log"
  status=0
  sh -c 'cd "$WORK/repo" && bash "$@"' sh "$@" > "$work/out" 2> "$work/err" || status=$?
}

# The lock held for three tries: waited for, said once, then installed.
echo 3 > "$work/locked"
run scripts/install-deps.sh
check "a held lock is waited for" [ "$status" -eq 0 ]
check "the wait is said once" [ "$(grep -c 'waiting for it (up to 5 minutes)' "$work/err")" -eq 1 ]
check "three waits of 5 seconds" [ "$(grep -c slept "$work/log")" -eq 3 ]
check "then installed" grep -q 'apt-get .*install -y -qq g++' "$work/log"

# Held for good: 60 tries, then it gives up, saying so.
echo 1000 > "$work/locked"
run scripts/install-deps.sh
check "a lock held for good fails" [ "$status" -ne 0 ]
check "after 60 tries" [ "$(grep -c 'apt-get.*update' "$work/log")" -eq 60 ]
check "and says so" grep -q 'still holds the lock after 5 minutes' "$work/err"

# Any other failure: at once.
rm -f "$work/locked"
: > "$work/broken"
run scripts/install-deps.sh test
check "another failure ends at once" [ "$status" -ne 0 ]
check "with one try" [ "$(grep -c 'apt-get' "$work/log")" -eq 1 ]
check "and no wait" [ "$(grep -c slept "$work/log")" -eq 0 ]
rm -f "$work/broken"

# run-examples.sh installs the console font, then shows the examples.
run scripts/run-examples.sh
check "run-examples.sh runs" [ "$status" -eq 0 ]
check "and installs the console font" grep -q 'apt-get .*install .*console-data' "$work/log"
check "and shows the examples" grep -q 'mview examples/1.txt' "$work/log"
exit "$failed"

#!/bin/sh
# Builds the Debian package of the build in $1, checks what it holds, and
# runs lintian on it: no error and no warning.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
deb="$(sh "$top/scripts/package.sh" "$build" "$out")"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/mview ./usr/bin/mview-settings ./usr/libexec/mview/mview-render ./usr/share/man/man1/mview.1.gz \
         ./usr/share/man/man1/mview-settings.1.gz ./usr/share/doc/mview/copyright \
         ./usr/share/doc/mview/changelog.gz ./usr/share/doc/mview/examples/1-welcome.txt \
         ./usr/share/bash-completion/completions/mview ./usr/share/bash-completion/completions/mview-settings; do
  echo "$contents" | grep -qx "$f" || { echo "package lacks $f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libtinfo6 || { echo "no dependency on libtinfo6"; exit 1; }
if ! command -v lintian >/dev/null; then echo "lintian is not installed"; exit 1; fi
report="$(lintian --allow-root --fail-on none "$deb" 2>&1 || true)"
if echo "$report" | grep -E '^(E|W): ' >/dev/null; then
  echo "$report"
  exit 1
fi
echo "$deb: ok"
[ -z "$report" ] || echo "$report"

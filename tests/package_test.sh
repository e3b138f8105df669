#!/bin/sh
# Builds the Debian package of the build in $1 and checks what it holds.
set -eu
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb="$(ls "$out"/mview_*.deb)"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/mview ./usr/bin/mview-settings ./usr/share/man/man1/mview.1 \
         ./usr/share/doc/mview/examples/welcome.txt; do
  echo "$contents" | grep -qx "$f" || { echo "package lacks $f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libtinfo6 || { echo "no dependency on libtinfo6"; exit 1; }
echo "$deb: ok"

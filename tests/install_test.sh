#!/bin/sh
# Installs the build in $1 into a temporary prefix and checks what lands.
set -eu
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/mview bin/mview-settings share/man/man1/mview.1 share/man/man1/mview-settings.1 \
         share/doc/mview/README.md share/doc/mview/examples/welcome.txt; do
  if [ ! -e "$prefix/$f" ]; then echo "missing: $f"; exit 1; fi
done
[ -x "$prefix/bin/mview" ] || { echo "mview is not executable"; exit 1; }
"$prefix/bin/mview-settings" --version | grep -q '^mview-settings ' || { echo "no version"; exit 1; }
# The installed manual renders, and the editor's page leads to it.
MANPATH="$prefix/share/man" man -P cat mview-settings 2>/dev/null | grep -q 'mview-settings init' ||
  { echo "man mview-settings does not render"; exit 1; }
echo "installed into $prefix: ok"

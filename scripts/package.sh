#!/bin/sh
# Builds the Debian package of mview from the build in $1 (made with
# cmake, Release or RelWithDebInfo) into directory $2 (default: $1), and
# prints the package's path. Needs dpkg-dev for dpkg-shlibdeps.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
out="${2:-$1}"
version="$(sed -n 's/^project(mview VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
arch="$(dpkg --print-architecture)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/root"
mkdir -p "$stage"
chmod 0755 "$stage"

DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
doc="$stage/usr/share/doc/mview"
# Debian keeps the licence in the copyright file and compresses what may be.
rm -f "$doc/LICENSE"
install -m 0644 "$top/packaging/copyright" "$doc/copyright"
gzip -9n < "$top/packaging/changelog" > "$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
gzip -9n "$stage"/usr/share/man/man1/*.1

# The libraries the binaries need, as dpkg-shlibdeps finds them.
mkdir -p "$work/src/debian"
printf 'Source: mview\n\nPackage: mview\nArchitecture: any\n' > "$work/src/debian/control"
depends="$(cd "$work/src" && dpkg-shlibdeps -O "$stage/usr/bin/mview" "$stage/usr/bin/mview-settings" \
           "$stage/usr/libexec/mview/mview-render" \
           2>/dev/null | sed -n 's/^shlibs:Depends=//p')"

mkdir -p "$stage/DEBIAN"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" "$top/packaging/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/mview_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"

#!/bin/sh
# Installs the build in $1 into a temporary prefix and checks what lands.
set -eu
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for f in bin/mview bin/mview-settings libexec/mview/mview-render share/man/man1/mview.1 share/man/man1/mview-settings.1 \
         share/doc/mview/README.md share/doc/mview/LICENSE share/doc/mview/examples/1-welcome.txt \
         share/bash-completion/completions/mview share/bash-completion/completions/mview-settings; do
  if [ ! -e "$prefix/$f" ]; then echo "missing: $f"; exit 1; fi
done
[ -x "$prefix/bin/mview" ] || { echo "mview is not executable"; exit 1; }
"$prefix/bin/mview" --version | grep -qx 'mview [0-9.]*' || { echo "no mview version"; exit 1; }
"$prefix/bin/mview-settings" --version | grep -q '^mview-settings ' || { echo "no version"; exit 1; }
# Each manual page has a NAME line of its own, and renders.
for page in mview mview-settings; do
  MANPATH="$prefix/share/man" man -P cat "$page" 2>/dev/null | grep -Eq "^ *$page +- " ||
    { echo "man $page does not render its NAME"; exit 1; }
done
# The completion offers the commands, then the fields after "set".
complete_words() {
  bash -c '
    _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]};
                         words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
    _filedir() { :; }
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _mview_settings
    echo "${COMPREPLY[*]}"' sh "$prefix/share/bash-completion/completions/mview-settings" "$@"
}
[ "$(complete_words mview-settings s)" = "show set" ] || { echo "no command completion"; exit 1; }
[ "$(complete_words mview-settings set defaults.qvk c)" = "colour" ] ||
  { echo "no field completion"; exit 1; }
[ "$(complete_words mview-settings set use-colour '')" = "0 1" ] || { echo "no flag completion"; exit 1; }
# Both completions, as installed, under the real bash-completion.
sh "$(dirname "$0")/completion_test.sh" "$prefix/share/bash-completion/completions" "$prefix/bin/mview" >/dev/null ||
  { echo "the installed completions do not complete"; exit 1; }
# The manual's examples name the examples where this install put them: with
# the prefix given at install time, and with the one configured (installed
# under DESTDIR).
examples_named() {
  MANPATH="$1/share/man" MANWIDTH=200 man -P cat mview 2>/dev/null | grep -qF "mview $2/share/doc/mview/examples/*.txt" ||
    { echo "man mview does not name the examples as $2/share/doc/mview/examples/"; exit 1; }
  ls "$1/share/doc/mview/examples/"*.txt >/dev/null
}
examples_named "$prefix" "$prefix"
configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
DESTDIR="$prefix/destdir" cmake --install "$build" >/dev/null
examples_named "$prefix/destdir$configured" "$configured"
# The installed viewer finds its renderer under libexec.
"$prefix/bin/mview" --render text "$prefix/share/doc/mview/examples/1-welcome.txt" |
  grep -q 'Welcome to mview' || { echo "the installed mview cannot render"; exit 1; }
echo "installed into $prefix: ok"

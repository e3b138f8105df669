#!/bin/sh
# Sources the bash completions in $1 (a source tree's completion/ or an
# installed share/bash-completion/completions/) under the real bash-completion
# and checks what each word completes to: options, their values, file names.
# With the mview binary as $2, also that every option its --help lists is
# offered.
set -eu
completions="$(cd "$1" && pwd)"
mview="${2:-}"
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed ($framework)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/docs"
: > "$work/notes.txt"
: > "$work/-odd.txt"
: > "$work/menu.ans"

# complete_words COMMAND WORD...: what the completion of COMMAND, from its
# own file, offers for the last WORD (the one being typed), sorted, on one
# line.
complete_words() {
  (cd "$work" && bash --norc --noprofile -c '
    . "$1"; . "$2"; shift 2
    function=$(complete -p "$1" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"' \
    sh "$framework" "$completions/$1" "$@")
}

failures=0
check() {
  want="$1"; shift
  got="$(complete_words "$@")"
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

# mview: options, including those with a value, then their values.
check "--cell-width --codepage --color --colors --colour --colours" mview --c
check "--render --rows" mview --r
check "--graphics" mview --g
check "--whole" mview --w
check "-- --cell-width --codepage --color --colors --colour --colours --font --format --graphics --help --info --jobs --palette --render --rows --version --whole -V -h -j -o" mview -
check "ansi html png text" mview --render ''
check "html" mview --render h
check "ansi" mview --render=a
check "8 9" mview --render png --cell-width ''
check "16 8 direct" mview --palette ''
check "16 8 direct" mview --colours ''
check "always" mview --color=al
check "always auto never" mview --colour ''
check "auto kitty off sixel" mview --graphics ''
check "ansi auto marked plain" mview --format ''
check "850 852 855 857 858" mview --codepage 85
check "latin1" mview --codepage=la
check "" mview --rows ''
check "" mview -j ''
check "" mview --jobs=''
check "8 9" mview --cell-width=''
check "16 8 direct" mview --colors ''
# Every option the help lists, spellings after "also" too.
if [ -n "$mview" ]; then
  offered=" $(complete_words mview -) "
  listed="$("$mview" --help | sed -n '/^Options:/,/^$/p' |
            grep -oE '^  -[-a-zA-Z]+(, --?[-a-zA-Z]+)?|also --[-a-z]+' | sed 's/also //; s/^  //; s/, / /')"
  [ -n "$listed" ] || { echo "no options found in mview --help"; failures=$((failures + 1)); }
  for option in $listed; do
    case "$offered" in
      *" $option "*) ;;
      *) echo "mview --help lists $option, which the completion does not offer"
         failures=$((failures + 1)) ;;
    esac
  done
fi
# Then file names, and directories to go into.
check "-odd.txt docs menu.ans notes.txt" mview ''
check "notes.txt" mview n
check "notes.txt" mview --whole --render text n
check "-odd.txt docs menu.ans notes.txt" mview --render png -o ''
check "menu.ans" mview --render ansi -o m
check "-odd.txt" mview -- -
# mview-settings under the same framework.
check "--help --version -V -h init set show" mview-settings ''
check "--force" mview-settings init --
check "notes.txt" mview-settings init --force n
check "colour" mview-settings set defaults.qvk c
check "0 1" mview-settings set use-colour ''

[ "$failures" -eq 0 ] || exit 1
echo "completion: ok"

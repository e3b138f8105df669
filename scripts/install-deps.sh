#!/usr/bin/env bash
# Installs the Debian packages mview needs, when missing, and says which.
#   install-deps.sh          what building the program needs
#   install-deps.sh examples that, and the console font the picture is drawn in
#   install-deps.sh test     that, and what the tests need
#   install-deps.sh bench    that, and what the benchmarks need
# Another package manager holding the lock (unattended upgrades, a second
# terminal) is waited for, up to 5 minutes, and said so.
set -euo pipefail

# Building mview and mview-settings.
# The headers of zlib, libbz2, liblzma and liblhasa give the types of the
# libraries that archives load with dlopen when they need them; nothing
# links them.
packages=(g++ cmake make pkg-config libncurses-dev libpng-dev zlib1g-dev libbz2-dev liblzma-dev
          liblhasa-dev)
case "${1:-program}" in
  program) ;;
  # The PC font of the picture in the terminal and of --render png.
  examples) packages+=(console-data) ;;
  test)
    # Unit and end-to-end tests, the sanitizer and fuzz builds, the manual
    # check, the package and its lintian run, the shell completions; the
    # console fonts of other code pages (console-setup-linux); strace
    # sends signals in the middle of a write, acl's setfacl gives a test
    # file an ACL; the picture in real terminals (xterm, kitty) under a
    # virtual X server, screenshot with ImageMagick's import.
    packages+=(libgtest-dev libgmock-dev libvterm-dev ncurses-base clang libclang-rt-14-dev
               groff-base man-db dpkg-dev lintian console-data console-setup-linux chromium
               bash-completion strace acl xvfb xterm kitty imagemagick
               # Archives: the libraries loaded on need, and the archivers
               # that make the tests' fixtures.
               libarchive13 liblhasa0 libbz2-1.0 liblzma5 zip 7zip arj arc mtools
               dosfstools genisoimage xz-utils bzip2)
    ;;
  # bat and iconv (libc-bin): yardsticks for the speed of output into a
  # pipe; bsdtar (libarchive-tools) and unzip for archives.
  bench) packages+=(libbenchmark-dev less bat libc-bin libarchive-tools unzip zip) ;;
  *) echo "usage: $0 [program|examples|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]} == 0)) && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# apt-get, waiting while another package manager holds its lock: 60 tries
# 5 seconds apart, 5 minutes in all; any other failure ends it at once.
apt_get() {
  local log tries=0
  log=$(mktemp)
  while :; do
    if $sudo apt-get -o DPkg::Lock::Timeout=5 "$@" 2>"$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 0
    fi
    if ! grep -q -e 'Could not get lock' -e 'Unable to lock' -e 'Unable to acquire' "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    tries=$((tries + 1))
    if ((tries >= 60)); then
      cat "$log" >&2
      rm -f "$log"
      echo "Another package manager still holds the lock after 5 minutes; try again when it is done." >&2
      return 1
    fi
    if ((tries == 1)); then
      echo "Another package manager holds the lock; waiting for it (up to 5 minutes)..." >&2
    fi
    sleep 5
  done
}
apt_get update -qq
apt_get install -y -qq "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages mview needs, when missing, and says which.
#   install-deps.sh          what building the program needs
#   install-deps.sh test     that, and what the tests need
#   install-deps.sh bench    that, and what the benchmarks need
set -euo pipefail

# Building mview and mview-settings.
packages=(g++ cmake make pkg-config libncurses-dev libpng-dev zlib1g-dev)
case "${1:-program}" in
  program) ;;
  test)
    # Unit and end-to-end tests, the sanitizer and fuzz builds, the manual
    # check, the package and its lintian run, the shell completions; strace
    # sends signals in the middle of a write, acl's setfacl gives a test
    # file an ACL; the picture in real terminals (xterm, kitty) under a
    # virtual X server, screenshot with ImageMagick's import.
    packages+=(libgtest-dev libgmock-dev libvterm-dev ncurses-base clang libclang-rt-14-dev
               groff-base man-db dpkg-dev lintian console-data chromium bash-completion strace
               acl xvfb xterm kitty imagemagick)
    ;;
  # bat and iconv (libc-bin): yardsticks for the speed of output into a pipe.
  bench) packages+=(libbenchmark-dev less bat libc-bin) ;;
  *) echo "usage: $0 [program|test|bench]" >&2; exit 2 ;;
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"

#!/usr/bin/env bash
# Checks for the Debian packages the build and the tests need and installs the missing ones.
# `setup.sh fuzz` also wants clang and its fuzzer runtime, which only the libFuzzer
# target builds with; `setup.sh deb` the packaging tools.
set -euo pipefail
packages=(g++ cmake ninja-build make pkg-config libncurses-dev libgtest-dev tmux libsqlite3-dev
          libcairo2-dev fonts-dejavu-core poppler-utils dosfstools mtools mandoc)
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-dev)
# The Debian package's tools, only for `make deb`.
[ "${1:-}" = deb ] && packages+=(dpkg-dev devscripts debhelper lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

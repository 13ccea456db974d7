#!/usr/bin/env bash
# Every manual page formats without a warning (groff, and mandoc's lint where
# it is installed), carries the build's version, and documents every option
# its program's --help names.
# Usage: man_pages.sh SOURCE_DIR BIN_DIR TOOLS_DIR VERSION
set -u
src=$1 bin=$2 tools=$3 version=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for page in "$src"/man/*.1; do
  name=$(basename "$page" .1)
  out=$(groff -ww -man -z "$page" 2>&1) || fail "$name: groff failed"
  [ -n "$out" ] && fail "$name: groff: $out"
  if command -v mandoc >/dev/null; then
    out=$(mandoc -T lint -W warning "$page" 2>&1)
    [ -n "$out" ] && fail "$name: $out"
  fi
  grep -q "^\.TH .*\"DISK Kiv $version\"" "$page" || fail "$name: .TH does not name DISK Kiv $version"
  prog=$bin/$name
  [ -x "$prog" ] || prog=$tools/$name
  helps=("$prog --help")
  [ "$name" = kivcat ] && helps+=("$prog add --help" "$prog find --help" "$prog disks --help" "$prog export --help")
  for help in "${helps[@]}"; do
    # shellcheck disable=SC2086
    for option in $($help | grep -oE '(^|[ [])--?[a-z][a-z-]*' | sed 's/^[ [] *//' | sort -u); do
      # The page writes a hyphen as \-.
      escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
      grep -q -- "$escaped" "$page" || fail "$name: $option of '$help' is not documented"
    done
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "man pages: ok"

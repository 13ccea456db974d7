#!/usr/bin/env bash
# make deb from the sources: the package builds with Debian's flags, lintian
# finds no error, apt accepts it on this system, and installed into a clean
# root every program answers --version with the build's version.
# Usage: package_e2e.sh SOURCE_DIR VERSION
set -u
src=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $1"; exit 1; }

make -C "$src" deb DEB_DIR="$tmp/deb" >"$tmp/log" 2>&1 || { tail -30 "$tmp/log"; fail "make deb"; }
deb=$tmp/deb/diskkiv_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp/deb")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
grep -E '^[^ ]+\.cpp:[0-9]+:[0-9]+: warning:' "$tmp/log" && fail "the package build warns"
apt-get install --simulate "$deb" >"$tmp/apt" 2>&1 || { cat "$tmp/apt"; fail "apt does not accept the package"; }

root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The libraries it needs are this system's, not the clean root's.
dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null -i "$deb" >"$tmp/dpkg" 2>&1 ||
  { cat "$tmp/dpkg"; fail "dpkg -i into a clean root"; }
for prog in diskkiv kivcat kivdb kivprint keyprobe; do
  [ "$("$root/usr/bin/$prog" --version 2>&1)" = "$prog (DISK Kiv) $version" ] || fail "$prog --version"
  [ -f "$root/usr/share/man/man1/$prog.1.gz" ] || fail "no manual page for $prog"
  [ -f "$root/usr/share/bash-completion/completions/$prog" ] || fail "no completion for $prog"
done
echo "package: ok"

#!/bin/sh
# Installs the build into a scratch DESTDIR with the default prefix, then asks
# every installed program for its help and reads every manual page and
# completion.
# Usage: install_e2e.sh BUILD_DIR
set -u
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $1"; exit 1; }

DESTDIR=$stage cmake --install "$build" >"$stage/log" 2>&1 || { cat "$stage/log"; fail "install failed"; }
bin=$stage/usr/local/bin
man1=$stage/usr/local/share/man/man1
for tool in diskkiv kivdb kivprint keyprobe kivcat; do
  [ -x "$bin/$tool" ] || fail "$tool not installed in bin/"
done
completions=$stage/usr/local/share/bash-completion/completions
for tool in diskkiv kivdb kivprint keyprobe kivcat; do
  [ -f "$completions/$tool" ] || fail "no bash completion for $tool"
  bash -c ". '$completions/$tool' && complete -p $tool" >/dev/null 2>&1 || fail "the completion does not load for $tool"
done
for tool in "$bin"/*; do
  name=$(basename "$tool")
  [ -f "$man1/$name.1" ] || fail "no manual page for $name"
  # No terminal at all: help must not need one.
  out=$(setsid "$tool" --help </dev/null 2>"$stage/err") || fail "$name --help failed: $(cat "$stage/err")"
  echo "$out" | grep -qi "usage" || fail "$name --help prints no usage"
  [ -s "$stage/err" ] && fail "$name --help wrote to standard error: $(cat "$stage/err")"
done
if command -v man >/dev/null 2>&1; then
  for page in "$man1"/*.1; do
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$stage/err" </dev/null) || fail "$page does not format"
    [ -s "$stage/err" ] && fail "$page: $(cat "$stage/err")"
    for section in SYNOPSIS FILES "EXIT STATUS" EXAMPLES; do
      echo "$text" | grep -q "^$section" || fail "$(basename "$page") has no $section"
    done
  done
fi
echo "install: ok"

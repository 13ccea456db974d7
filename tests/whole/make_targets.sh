#!/usr/bin/env bash
# Every `make TARGET` the README names is a target with a recipe of its own
# or one that gathers others (test): a phony target with neither answers
# "Nothing to be done" and exits 0.
# Usage: make_targets.sh SOURCE_DIR
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Command lines: indented example lines and `code` spans.
targets=$(grep -oE '(^    |`)make [a-z][a-z-]*' "$src/README.md" | sed 's/.*make //' | sort -u)
[ -n "$targets" ] || { echo "FAIL: the README names no make target"; exit 1; }
# The rules as make reads them (nothing is built); the build directory is a
# scratch one so that nothing in the tree is touched.
make -C "$src" -pRrq -f Makefile BUILD="$tmp/b" ASAN_BUILD="$tmp/a" : >"$tmp/rules" 2>/dev/null
failures=0
for target in $targets; do
  if ! make -C "$src" -n BUILD="$tmp/b" ASAN_BUILD="$tmp/a" "$target" >"$tmp/out" 2>&1; then
    echo "FAIL: make -n $target: $(tail -3 "$tmp/out")"
    failures=$((failures + 1))
    continue
  fi
  # The rule's own lines: "target: prerequisites" to the next blank line; a
  # recipe line begins with a tab.
  if ! awk -v t="$target" '
      $0 ~ "^" t ":" { inrule = 1; if ($0 !~ "^" t ": *$" && $0 !~ "^" t ": *[|] *$") found = 1; next }
      inrule && /^$/ { exit }
      inrule && /^\t/ { found = 1 }
      END { exit !found }' "$tmp/rules"; then
    echo "FAIL: make $target has no recipe"
    failures=$((failures + 1))
  fi
done
# make run starts the program in a directory of the build, not in the sources.
make -C "$src" -n BUILD="$tmp/b" run 2>/dev/null | grep -q "^cd $tmp/b/run && .*/diskkiv\$" ||
  { echo "FAIL: make run does not start the program in the build's run directory"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "make targets: ok ($(echo $targets | tr '\n' ' '))"

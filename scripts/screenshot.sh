#!/bin/sh
# Makes a PNG of what a tmux pane shows, colours included.
# Usage: scripts/screenshot.sh [-L socket] [-t target] OUT.png
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
shot=${TERMSHOT:-$here/build/tools/termshot}
socket="" target=""
while [ $# -gt 1 ]; do
  case $1 in
    -L) socket=$2; shift 2 ;;
    -t) target=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: $0 [-L socket] [-t target] OUT.png" >&2; exit 2; }
[ -x "$shot" ] || { echo "$0: build termshot first (make build)" >&2; exit 2; }
tmux ${socket:+-L "$socket"} capture-pane -e -p ${target:+-t "$target"} | "$shot" "$1"

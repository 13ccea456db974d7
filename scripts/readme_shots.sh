#!/bin/sh
# Remakes the README's pictures: the main screen and the cataloguing form, as
# a first start in an empty directory shows them.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$here/build/diskkiv
sock="kiv-shots-$$"
work=$(mktemp -d /tmp/kivXXXXX)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
t() { tmux -L "$sock" "$@"; }
wait_for() {
  for _ in $(seq 100); do
    t capture-pane -p -t kiv | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  t capture-pane -p -t kiv >&2
  exit 1
}
key() { t send-keys -t kiv "$@"; sleep 0.3; }

mkdir -p "$here/docs" "$work/disk"
for f in README.TXT GAMES.EXE NOTES.DOC; do echo "$f" > "$work/disk/$f"; done
printf 'A: %s\n' "$work/disk" > "$work/kivhost.ini"
t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color LANG=C.UTF-8 exec '$bin'"
wait_for 'Press any key to continue'
key x
wait_for 'DISK Kiv Main'
"$here/scripts/screenshot.sh" -L "$sock" -t kiv "$here/docs/main-screen.png"
# Catalog a Diskette: the catalogue is offered for creation first.
key C
wait_for 'File not found'
key x
wait_for 'does not exist'
key y
wait_for 'Enter TRAY'
key 1 Enter
wait_for 'Diskette Cataloging Information'
key Enter
"$here/scripts/screenshot.sh" -L "$sock" -t kiv "$here/docs/catalog-form.png"
echo "wrote docs/main-screen.png and docs/catalog-form.png"

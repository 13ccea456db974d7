#!/bin/bash
# A really full disk under the program itself: a small tmpfs holding the
# catalogue, filled to leave 0 to 64 KiB free, and a diskette catalogued in
# detail in a real terminal. Whatever fails, the catalogue passes the check
# as it is, holds the diskettes it had whole, the new one whole or not at
# all (whole when COMPLETE was shown), and once the space is back the next
# cataloguing completes. Needs root (mount); skips with a message otherwise.
# Usage: full_disk_program_e2e.sh DISKKIV KIVDB
set -u
bin=$(readlink -f "$1")
kivdb=$(readlink -f "$2")
kivcat=$(dirname "$kivdb")/kivcat
files=150
# A name of 8 characters is its own 8.3 name: the data path written into
# the settings file cannot come to mean a neighbour's directory.
root=$(mktemp -d /tmp/kvfXXXXX)
disk=$root/disk
sock="kiv-fullp-$$"
mkdir -p "$disk"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  # The terminal's shell may still stand in the mount for a moment.
  for _ in 1 2 3 4 5 6 7 8 9 10; do umount "$disk" 2>/dev/null && break; sleep 0.2; done
  mountpoint -q "$disk" || rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=2m tmpfs "$disk" 2>/dev/null; then
  echo "SKIP: mounting a small tmpfs is not allowed here"
  exit 0
fi
command -v tmux > /dev/null || { echo "SKIP: no tmux"; exit 0; }

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t kiv; }
free=""
fail() {
  echo "FAIL: $free KiB free: $1"
  [ -n "${KIV_KEEP:-}" ] && mkdir -p "$KIV_KEEP" && cp -r "$disk" "$KIV_KEEP/" && screen > "$KIV_KEEP/screen.txt"
  screen
  exit 1
}
wait_for() {
  for _ in $(seq 400); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "waited for '$1'"
}
key() { t send-keys -t kiv "$@"; }
. "$(dirname "$0")/../program_steps.sh"

# Leaves $1 KiB free on the small disk.
fill_to() {
  local avail fill
  avail=$(df -B1 --output=avail "$disk" | tail -1 | tr -d ' ')
  fill=$((avail - $1 * 1024))
  [ "$fill" -gt 0 ] && head -c "$fill" /dev/zero > "$disk/filler" 2>/dev/null
}
# Starts the program on the small disk, fills the disk to leave $1 KiB
# free when given (the program writes its settings file at every start),
# and catalogues A: in detail into tray 1. Every error window and notice on
# the way is answered; "completed" says whether COMPLETE was shown.
completed=0
errors=""
catalogue() {
  completed=0 errors=""
  t send-keys -t kiv "clear; cd '$disk' && '$bin'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  key x
  wait_for 'DISK Kiv Main'
  [ -n "${1:-}" ] && fill_to "$1"
  key C
  wait_for 'Enter TRAY'
  key 1 Enter
  detail_reading
  local s
  for _ in $(seq 1200); do
    s=$(screen)
    if grep -qF 'add COMMENTS' <<< "$s"; then
      key n
      sleep 0.1
    elif grep -qF 'ERROR ERROR' <<< "$s"; then
      errors="$errors $(grep -A1 'ERROR ERROR' <<< "$s" | tail -1 | tr -s ' ')"
      key x
      sleep 0.1
    elif grep -qF 'COMPLETE ...' <<< "$s"; then
      completed=1
      key x
      sleep 0.1
    elif grep -qF 'Enter the DISK number' <<< "$s"; then
      key Escape
      wait_for 'DISK Kiv Main'
      key Q
      wait_for 'exit='
      return 0
    elif grep -qF 'Press any key' <<< "$s"; then
      key x
      sleep 0.1
    else
      sleep 0.05
    fi
  done
  fail "the cataloguing never came back to its form"
}
# Diskette d of tray 1: 1 with its header and every entry, 0 when absent.
whole() {
  local d=$1 entries header=0
  "$kivdb" find "$disk/KIVDAT" Idex1 "$d" 1 H > /dev/null 2>&1 && header=1
  # A find without an exact key prints the closest record: none here.
  entries=$("$kivdb" find "$disk/KIVDAT" Idex1a "$d" 1 R 2>/dev/null) && entries=$(wc -l <<< "$entries") || entries=0
  if [ "$header:$entries" = "1:$files" ]; then echo 1
  elif [ "$header:$entries" = "0:0" ]; then echo 0
  else echo "half ($header header, $entries entries)"
  fi
}
check() {
  "$kivdb" check "$disk/KIVDAT" > "$root/check.txt" 2>&1 || fail "$1: check: $(cat "$root/check.txt")"
}

mkdir -p "$root/A" "$root/base"
for ((i = 1; i <= files; i++)); do echo "$i" > "$root/A/F$i.TXT"; done
cp -r "$root/A" "$root/A2"
printf 'A: %s\n' "$root/A" > "$root/base/kivhost.ini"
# The base: two diskettes, and the settings file a first start on the small
# disk writes.
"$kivcat" --data "$root/base" --tray 1 --detail "$root/A" "$root/A2" > /dev/null 2>&1 || fail "no base catalogue"
t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "TERM=xterm-256color LANG=C.UTF-8 PS1='kiv-fullp$ ' exec sh" || { echo "FAIL: no tmux"; exit 1; }
t set-option -t kiv status off > /dev/null
wait_for 'kiv-fullp$'
t send-keys -t kiv "cd '$disk' && '$bin'; echo \"exit=\$?\"" Enter
wait_for 'Press any key to continue'
key x
wait_for 'DISK Kiv Main'
key Q
wait_for 'exit=0'
cp "$disk/kivcf.ini" "$root/base/"

refused=0
passed=""
stored=""
for ((free = ${KIV_FULL_FROM:-0}; free <= 64; free += 2)); do
  rm -rf "${disk:?}"/*
  cp "$root/base/"* "$disk/"
  catalogue "$free"
  if [ "$completed" = 1 ]; then stored="$stored $free"; else refused=$((refused + 1)); fi
  check "full"
  for d in 1 2; do
    w=$(whole $d)
    [ "$w" = 1 ] || fail "diskette $d, catalogued before, is $w"
  done
  there=$(whole 3)
  [ "$there" = 0 ] || [ "$there" = 1 ] || fail "the new diskette is $there"
  [ "$completed" = 0 ] || [ "$there" = 1 ] || fail "COMPLETE was shown, but the diskette is not there"
  rm -f "$disk/filler"
  catalogue
  [ "$completed" = 1 ] && [ -z "$errors" ] || fail "the cataloguing after the space came back failed:$errors"
  check "then space"
  w=$(whole 3)
  [ "$w" = 1 ] || fail "the diskette catalogued with space back is $w"
  if [ "$there" = 1 ]; then
    w=$(whole 4)
    [ "$w" = 1 ] || fail "the diskette catalogued after a full disk's complete one is $w"
  fi
  passed="$passed $free"
done
[ "$refused" -gt 0 ] || fail "no size of the sweep made the cataloguing fail: the disk was never full"
echo "full disk, the program: ok at every free size from 0 to 64 KiB ($refused cataloguings met the full disk)"
echo "sizes passed (KiB free):$passed; the diskette completed on the full disk at:${stored:- none}"

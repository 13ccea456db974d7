#!/bin/bash
# A really full disk: a small tmpfs filled to leave 0 to 64 KiB free, then a
# kivcat detail batch into a catalogue on it. Whatever fails, the catalogue
# passes the check as it is, holds every medium kivcat printed with all its
# entries and no half medium, and once the space is back the same batch
# stores the rest. Needs root (mount); skips with a message otherwise.
# Usage: full_disk_e2e.sh KIVCAT KIVDB
set -u
kivcat=$(readlink -f "$1")
kivdb=$(readlink -f "$2")
root=$(mktemp -d /tmp/kivfullXXXXX)
disk=$root/disk
mkdir -p "$disk"
cleanup() { umount "$disk" 2>/dev/null; rm -rf "$root"; }
trap cleanup EXIT
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=2m tmpfs "$disk" 2>/dev/null; then
  echo "SKIP: mounting a small tmpfs is not allowed here"
  exit 0
fi
fail() { echo "FAIL: $1"; exit 1; }
media=()
for m in 1 2 3; do
  mkdir -p "$root/M$m"
  for ((i = 1; i <= 120; i++)); do echo "$m $i" > "$root/M$m/FILE$i.TXT"; done
  media+=("$root/M$m")
done
# A base catalogue, made once off the small disk.
mkdir -p "$root/base"
"$kivcat" --data "$root/base" --tray 1 --detail "$root/M1" > /dev/null 2>&1 || fail "no base catalogue"

whole() {
  local d entries header
  for d in 1 2 3; do
    # A find without an exact key prints the closest record: none here.
    entries=$("$kivdb" find "$disk/KIVDAT" Idex1a "$d" 2 R 2>/dev/null) && entries=$(wc -l <<< "$entries") || entries=0
    header=0
    "$kivdb" find "$disk/KIVDAT" Idex1 "$d" 2 H > /dev/null 2>&1 && header=1
    [ "$header:$entries" = "0:0" ] || [ "$header:$entries" = "1:120" ] ||
      fail "$1: diskette $d of tray 2 holds $header header and $entries entries"
    if grep -q "diskette $d of tray 2" "$root/err.txt"; then
      [ "$header" = 1 ] || fail "$1: printed diskette $d is not there"
    fi
  done
}

refused=0
for ((free = 0; free <= 64; free += 2)); do
  rm -rf "${disk:?}"/*
  cp "$root/base/KIVDAT.DB" "$root/base/KIVDAT.IDX" "$disk/"
  avail=$(df -B1 --output=avail "$disk" | tail -1 | tr -d ' ')
  fill=$((avail - free * 1024))
  [ "$fill" -gt 0 ] && head -c "$fill" /dev/zero > "$disk/filler" 2>/dev/null
  "$kivcat" --data "$disk" --tray 2 --detail "${media[@]}" > /dev/null 2> "$root/err.txt" || refused=$((refused + 1))
  "$kivdb" check "$disk/KIVDAT" > "$root/check.txt" 2>&1 || fail "$free KiB free: check: $(cat "$root/check.txt")"
  whole "$free KiB free"
  rm -f "$disk/filler"
  "$kivcat" --data "$disk" --tray 2 --detail "${media[@]}" > /dev/null 2> "$root/err.txt" ||
    fail "$free KiB free: the batch after the space came back failed: $(cat "$root/err.txt")"
  "$kivdb" check "$disk/KIVDAT" > "$root/check.txt" 2>&1 || fail "$free KiB free, then space: $(cat "$root/check.txt")"
  whole "$free KiB free, then space"
  for d in 1 2 3; do
    "$kivdb" find "$disk/KIVDAT" Idex1 "$d" 2 H > /dev/null 2>&1 || fail "$free KiB free: diskette $d missing after space came back"
  done
done
[ "$refused" -gt 0 ] || fail "no size of the sweep made a batch fail: the disk was never full"
echo "full disk: ok at every free size from 0 to 64 KiB ($refused batches met the full disk)"

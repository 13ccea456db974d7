#!/usr/bin/env bash
# kivcat from the command line: usage errors, a folder of images and a
# directory, one bad image, the catalogue created and then found again.
set -u
KIVCAT=$1
KIVDB=$2
tmp=$(mktemp -d /tmp/kcXXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
fail() { echo "FAIL: $*"; [ -f err ] && cat err; exit 1; }
expect_rc() {
  local want=$1; shift
  "$@" >/dev/null 2>err
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "$* gave $rc, not $want"
}

"$KIVCAT" --help | grep -q '^usage: kivcat' || fail "--help"
expect_rc 2 "$KIVCAT" disk.img
expect_rc 2 "$KIVCAT" --tray 1000 disk.img
expect_rc 2 "$KIVCAT" --tray 1
expect_rc 2 "$KIVCAT" --tray 1 --title-from nowhere disk.img
expect_rc 2 "$KIVCAT" --tray 1 --summary --detail disk.img
expect_rc 2 "$KIVCAT" --tray 1 --category SIXTEEN_CHARS_XX disk.img
expect_rc 2 "$KIVCAT" --tray 1 --frobnicate disk.img
[ ! -e KIVDAT.DB ] || fail "a usage error made a catalogue"

mkdir -p media/dir
for n in 1 2; do
  mkfs.fat -C -F 12 -n "DISK$n" "media/d$n.img" 360 >/dev/null || fail mkfs
  printf 'file %s\r\n' "$n" > "f$n.txt"
  mcopy -i "media/d$n.img" "f$n.txt" ::/ || fail mcopy
done
echo "no FAT here" > media/bad.img
echo hello > media/dir/a.txt

"$KIVCAT" --data "$tmp/cat" --tray 4 --detail media/bad.img media/d1.img media/d2.img media/dir >out 2>err
rc=$?
[ "$rc" -eq 1 ] || fail "one bad image gave $rc, not 1"
grep -q "created the catalogue $tmp/cat/KIVDAT.DB with its 27 fields and 12 indexes" err || fail "no creation notice"
grep -q "^kivcat: media/bad.img: Unknown media type" err || fail "the bad image is not named"
grep -q '^media/d2.img: diskette 2 of tray 4, "DISK2", 3 records$' err || fail "no plain progress line"
grep -q '^media/dir: diskette 3 of tray 4, "dir", 2 records$' err || fail "the directory is not diskette 3"
"$KIVDB" check cat/KIVDAT >/dev/null || fail "kivdb check"
[ "$("$KIVDB" list cat/KIVDAT | wc -l)" -eq 8 ] || fail "not 8 records"

# Without --data, the data path of kivcf.ini; the catalogue exists by now.
dos_dir="C:$(echo "$tmp/cat" | tr 'a-z/' 'A-Z\\')"
printf '%s 0 0 0\r\n' "$dos_dir" > kivcf.ini
"$KIVCAT" --tray 4 --summary --title-from name media/d1.img >out 2>err || fail "second run"
grep -q "created" err && fail "created the catalogue again"
grep -q '^media/d1.img: diskette 4 of tray 4, "d1", 1 record$' err || fail "not diskette 4 by name"
expect_rc 0 "$KIVCAT" --tray 4 media/d1.img
grep -q "left alone" err || fail "a catalogued medium was not left alone"
[ "$("$KIVDB" list cat/KIVDAT | wc -l)" -eq 9 ] || fail "not 9 records"
# The settings file as the program once named it, in capitals, is found too.
mv kivcf.ini KIVCF.INI
mkdir media/new && echo new > media/new/b.txt
"$KIVCAT" --tray 4 --summary media/new >out 2>err || fail "run with KIVCF.INI"
grep -q "created" err && fail "KIVCF.INI was not found: a second catalogue"
[ "$("$KIVDB" list cat/KIVDAT | wc -l)" -eq 10 ] || fail "not 10 records"
echo "kivcat cli: ok"

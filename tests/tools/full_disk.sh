#!/usr/bin/env bash
# The tools on a real full disk (a small tmpfs): a failed kivprint keeps the
# earlier file of that name whole and leaves no temporary one, and listings
# redirected there end with exit 2 and the cause. Skipped (77) where no file
# system can be mounted.
# Usage: full_disk.sh TOOLS_DIR
set -u
tools=$1
tmp=$(mktemp -d)
full=$tmp/full
mkdir -p "$full"
trap 'umount "$full" 2>/dev/null; rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null || { echo "no tmpfs can be mounted here: skipped"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$tmp" || exit 1

printf 'one page\n' > small.prn
for i in $(seq 40); do printf 'page %d with some text on it\f' "$i"; done > large.prn
"$tools/kivprint" -o "$full/report.pdf" small.prn 2>err || fail "a small PDF: $(cat err)"
cp "$full/report.pdf" good.pdf
# The rest of the disk is taken: nothing more fits.
head -c 1M /dev/zero > "$full/filler" 2>/dev/null
"$tools/kivprint" -o "$full/report.pdf" large.prn 2>err
rc=$?
[ "$rc" -eq 2 ] || fail "a PDF larger than the disk gave $rc, not 2"
grep -q "^kivprint: $full/report.pdf: " err || fail "the failure does not name the file: $(cat err)"
cmp -s good.pdf "$full/report.pdf" || fail "the earlier PDF was not kept as it was"
ls "$full" | grep -q part && fail "a temporary file was left: $(ls "$full")"

# Listings into the full disk.
"$tools/kivdb" create db a b >/dev/null || fail "kivdb create"
for i in $(seq 2000); do printf 'value %d\tand another\n' "$i"; done | "$tools/kivdb" add db || fail "kivdb add"
"$tools/kivdb" dump db >"$full/backup.tsv" 2>err
rc=$?
[ "$rc" -eq 2 ] || fail "kivdb dump to a full disk gave $rc, not 2"
grep -q "No space left on device" err || fail "kivdb dump: no cause: $(cat err)"

# An export keeps the earlier file; the filler goes, so that the first fits.
mkdir -p media/d1 && printf 'hi\n' > media/d1/README.TXT
"$tools/kivcat" add --data cat --tray 1 --detail media/d1 2>/dev/null || fail "kivcat add"
rm "$full/filler" "$full/backup.tsv"
"$tools/kivcat" export --data cat --format csv -o "$full/disks.csv" 2>err || fail "a first export: $(cat err)"
cp "$full/disks.csv" good.csv
head -c 1M /dev/zero > "$full/filler" 2>/dev/null
"$tools/kivcat" export --data cat --format json -o "$full/disks.csv" 2>err
rc=$?
[ "$rc" -eq 2 ] || fail "an export to a full disk gave $rc, not 2"
grep -q "No space left on device" err || fail "kivcat export: no cause: $(cat err)"
cmp -s good.csv "$full/disks.csv" || fail "the earlier export was not kept"

[ "$failures" -eq 0 ] || exit 1
echo "full disk: ok"

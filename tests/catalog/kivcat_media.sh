#!/usr/bin/env bash
# kivcat over a folder holding one medium of each kind (ImageDisk, TeleDisk,
# CopyQM, DMF and 2.88 MB raw images, a ZIP of three images, a 7z and a
# CD-ROM image of plain files) stores the records it stores for the same
# sectors as raw images and the same files as directories.
# Usage: kivcat_media.sh KIVCAT KIV_MAKE_IMAGE
set -u
KIVCAT=$1
MAKE_IMAGE=$2
tmp=$(mktemp -d /tmp/kmXXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
fail() { echo "FAIL: $*"; [ -f err ] && cat err; exit 1; }

mkdir -p media raw src/files/sub
printf 'readme\r\n' > src/readme.txt
head -c 20000 /dev/urandom > src/random.bin
printf 'inner\r\n' > src/files/sub/inner.txt
printf 'a long name\r\n' > "src/files/A long name.text"
head -c 3000 /dev/zero > src/files/zeros.dat
touch -d '1993-04-05 06:07:08' src/readme.txt src/random.bin src/files/sub/inner.txt \
  "src/files/A long name.text" src/files/zeros.dat src/files/sub

# raw NAME LABEL MKFS-ARGS KILOBYTES: a raw image holding the source files.
raw() {
  mkfs.fat -C $3 -n "$2" "raw/$1" "$4" >/dev/null || fail "mkfs $1"
  mcopy -m -i "raw/$1" src/readme.txt src/random.bin ::/ || fail "mcopy $1"
  mmd -i "raw/$1" ::/UTIL || fail "mmd $1"
  mcopy -m -i "raw/$1" src/files/zeros.dat ::/UTIL/ || fail "mcopy $1"
}
raw a.img IMAGEDISK "-F 12" 360
raw b.img TELEDISK "-F 12" 720
raw c.img COPYQM "-F 12" 1440
raw d_dmf.img DMF "-F 12 -g 2/21 -s 4 -r 16 -f 2 -M 0xF0" 1680
raw e_ed.img EXTRA "-F 12 -g 2/36 -s 2 -r 240 -M 0xF0" 2880
for n in 1 2 3; do raw "f$n.img" "SET$n" "-F 12" 360; done
"$MAKE_IMAGE" imd raw/a.img media/a.imd || fail "imd"
"$MAKE_IMAGE" td0 raw/b.img media/b.td0 || fail "td0"
"$MAKE_IMAGE" cqm raw/c.img media/c.cqm || fail "cqm"
cp raw/d_dmf.img raw/e_ed.img media/
(cd raw && zip -q -X ../media/f_set.zip f3.img f1.img f2.img) || fail "zip"
cp -a src/files raw/g_files
cp -a src/files raw/h_cd
(cd src/files && 7zz a -bd -bso0 ../../media/g_files.7z .) || fail "7z"
genisoimage -quiet -R -J -V CDLABEL -o media/h_cd.iso src/files 2>/dev/null || fail "genisoimage"

"$KIVCAT" --data cat --tray 1 --detail media/* > out 2> err || fail "kivcat of the media"
[ "$(grep -c ': diskette [0-9]* of tray 1' err)" -eq 10 ] || fail "not ten diskettes from eight files"
grep -q '^media/f_set.zip/f2.img: diskette 7 of tray 1, "SET2"' err || fail "the ZIP's second image"
"$KIVCAT" --data cat --tray 2 --detail raw/a.img raw/b.img raw/c.img raw/d_dmf.img raw/e_ed.img \
  raw/f1.img raw/f2.img raw/f3.img raw/g_files raw/h_cd > out 2> err || fail "kivcat of the raw media"
"$KIVCAT" export --data cat --format csv -o all.csv 2> err || fail "export"

# rows TRAY DISK: the diskette's entry records (name, type, date, time, size,
# attributes), the volume label's left out when ALL is not given.
rows() {
  awk -F, -v t="$1" -v d="$2" -v all="${3:-}" \
    '{ sub(/\r$/, "") } $1 == d && $2 == t && $27 == "R" && (all || $15 != "V") { print $14, $15, $16, $17, $18, $19, $20, $21, $22 }' all.csv
}
header() { awk -F, -v t="$1" -v d="$2" -v from="$3" '{ sub(/\r$/, "") } $1 == d && $2 == t && $26 == "H" {
  s = ""; for (i = from; i <= 13; ++i) s = s " " $i; print s }' all.csv; }
for d in 1 2 3 4 5 6 7 8; do
  [ "$(rows 1 $d all | wc -l)" -ge 4 ] || fail "diskette $d has too few entries"
  [ "$(rows 1 $d all)" = "$(rows 2 $d all)" ] || { rows 1 $d all; rows 2 $d all; fail "diskette $d's entries"; }
  [ "$(header 1 $d 9)" = "$(header 2 $d 9)" ] || { header 1 $d 9; header 2 $d 9; fail "diskette $d's header"; }
done
# An archive and a CD-ROM hold the files of their directories; the CD-ROM
# has its label, and neither has free space.
for d in 9 10; do
  [ "$(rows 1 $d | wc -l)" -ge 3 ] || fail "diskette $d has too few entries"
  [ "$(rows 1 $d)" = "$(rows 2 $d)" ] || { rows 1 $d; rows 2 $d; fail "diskette $d's entries"; }
  [ "$(header 1 $d 10 | cut -d' ' -f2-4)" = "$(header 2 $d 10 | cut -d' ' -f2-4)" ] || fail "diskette $d's counts"
  [ "$(header 1 $d 13)" = " 0" ] || fail "diskette $d has free space"
done
rows 1 10 all | grep -q '^CDLABEL V ' || fail "the CD-ROM's label"
echo "kivcat media: ok"

#!/bin/sh
# End to end in a real terminal: a directory mapped as A: is catalogued in
# detail with the 2-3/4 x 2-3/4 label on the Epson profile, its label printed
# at the offer after the store; the printer file holds exactly the label of
# the golden file, with the date and the byte counts of the stored header.
# Usage: cataloguing_label_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB GOLDEN_FILE
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
golden=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
name=catlabel
. "$(dirname "$0")/../tmux_session.sh"
. "$(dirname "$0")/printer_notation.sh"

mkdir -p "$work/floppy/util"
printf 'hello\n' > "$work/floppy/readme.txt"
printf 'x\n' > "$work/floppy/LongFileName.txt"
printf 'tool\n' > "$work/floppy/util/tool.exe"
printf 'A: %s/floppy\nLABEL A: FIXTURE\nD: .\n' "$work" > "$work/kivhost.ini"
printf 'D:\\DATA 0 1 0\n' > "$work/kivcf.ini"

start_cataloguing_afresh 7
answer_form 'Fixture diskette'
answer 'Is this acceptable?' y
answer 'ADD this to DATABASE?' y
answer '<S>UMMARY or <D>ETAIL' d
answer 'add COMMENTS' n
answer 'Cataloging of this diskette COMPLETE' x
# Other label types are offered once the diskette is stored.
answer '<N>o Label' p
answer 'Please Ready Your Printer' Enter
answer 'This Diskette Number:[2' Escape
answer 'DISK Kiv Main' q
wait_ended

cd "$work" || exit 1
"$kivdb" find DATA/KIVDAT Idex1 1 7 H > header.out || { echo "FAIL: no header for 1/7"; exit 1; }
used=$(cut -f12 header.out)
free=$(cut -f13 header.out)
date=$(cut -f23 header.out)
sed -e "s|@DATE@|$date|" -e "s|@USED@|$(printf '%-8s' "$used")|" \
  -e "s|@FREE@|$(printf '%-8s' "$free")|" "$golden" > expected.txt
printer_notation kivprn.prn > printed.txt
cmp -s printed.txt expected.txt || {
  diff expected.txt printed.txt | head -20
  echo "FAIL: printer file differs from $(basename "$golden")"
  exit 1
}
echo PASS

#!/bin/sh
# kivcat on a catalogue the program made: tmux at 80x25 catalogues two
# diskettes in detail (a directory mapped as A:, changed between them), then
# kivcat finds, lists and exports them.
# Usage: kivcat_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVCAT
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivcat=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=kivcat
. "$(dirname "$0")/../tmux_session.sh"

# Catalogues the diskette now in A: in detail under the given title.
catalogue() {
  # The form keeps the last diskette's title: type over it from its start.
  answer_form Home "$1"
  answer 'Is this acceptable?' y
  answer '<N>o Label' n
  answer 'ADD this to DATABASE?' y
  answer '<S>UMMARY or <D>ETAIL' d
  answer 'add COMMENTS' n
  wait_for 'Cataloging of this diskette COMPLETE'
  t send-keys -t kiv x
}

mkdir -p "$work/floppy/util"
printf 'hello\n' > "$work/floppy/readme.txt"
printf 'game\n' > "$work/floppy/game.exe"
printf 'A: %s/floppy\nLABEL A: FIXTURE\n' "$work" > "$work/kivhost.ini"

start_cataloguing_afresh 7
catalogue 'First diskette'
wait_for 'This Diskette Number:[2'
rm "$work/floppy/game.exe"
printf 'notes\n' > "$work/floppy/notes.doc"
catalogue 'Second diskette'
wait_for 'This Diskette Number:[3'
t send-keys -t kiv Escape
wait_for 'DISK Kiv Main'
t send-keys -t kiv q
wait_ended

cd "$work" || exit 1
check() {  # expected-status description command...
  want=$1 what=$2
  shift 2
  "$@" > out.txt 2> err.txt
  got=$?
  [ "$got" -eq "$want" ] || { cat out.txt err.txt; echo "FAIL: $what: status $got, not $want"; exit 1; }
}
check 0 "find *.EXE" "$kivcat" find --tsv '*.EXE'
[ "$(cat out.txt)" = "$(printf '7\t1\tFirst diskette\tGAME.EXE\t5\t')$(cut -f6- out.txt)" ] ||
  { cat out.txt; echo "FAIL: find *.EXE line"; exit 1; }
[ "$(wc -l < out.txt)" -eq 1 ] || { cat out.txt; echo "FAIL: find *.EXE count"; exit 1; }
check 0 "find readme" "$kivcat" find readme.TXT
[ "$(grep -c 'README.TXT' out.txt)" -eq 2 ] || { cat out.txt; echo "FAIL: README.TXT on two diskettes"; exit 1; }
grep -q '^7   2   Second diskette' out.txt || { cat out.txt; echo "FAIL: second diskette line"; exit 1; }
check 1 "find without a match" "$kivcat" find 'NOSUCH*.*'
check 0 "find by type" "$kivcat" find --type V '*'
grep -qF 'FIXTURE' out.txt || { cat out.txt; echo "FAIL: volume label entry"; exit 1; }
check 0 "disks" "$kivcat" disks --tsv
[ "$(cut -f1,2,3,11 out.txt)" = "$(printf '7\t1\tFirst diskette\tdetail\n7\t2\tSecond diskette\tdetail')" ] ||
  { cat out.txt; echo "FAIL: disks listing"; exit 1; }
check 0 "export csv" "$kivcat" export --format csv -o all.csv
# Field names, two headers, and each diskette's label, sub-directory and two files.
[ "$(wc -l < all.csv)" -eq 11 ] || { cat all.csv; echo "FAIL: CSV rows"; exit 1; }
check 0 "export json" "$kivcat" export --format json -o all.json
grep -qF '"disktitle": "Second diskette"' all.json || { cat all.json; echo "FAIL: JSON"; exit 1; }
check 0 "export sqlite" "$kivcat" export --format sqlite -o all.sqlite
if command -v sqlite3 >/dev/null 2>&1; then
  got=$(sqlite3 all.sqlite "SELECT title FROM catalogue WHERE filename = 'notes.doc'")
  [ "$got" = "Second diskette" ] || { echo "FAIL: SQLite join gave '$got'"; exit 1; }
fi
# Beside the program holding the catalogue open for cataloguing, kivcat is
# refused at once rather than reading a catalogue being written.
start_program
answer 'Press any key to continue' x
answer 'Catalog a Diskette' c
answer 'Enter TRAY to start cataloging' 
check 2 "find beside a writer" "$kivcat" find '*.*'
grep -q '^kivcat find: cannot read .*KIVDAT.DB: another program (process [0-9]*) has the catalogue open$' err.txt || { cat err.txt; echo "FAIL: lock message"; exit 1; }
t send-keys -t kiv Escape
echo PASS

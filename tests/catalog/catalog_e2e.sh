#!/bin/sh
# End to end in a real terminal: tmux at 80x25 catalogues a directory mapped
# as A: in detail, the mode line counting up, and kivdb then finds the records.
# Usage: catalog_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=catalog
. "$(dirname "$0")/../tmux_session.sh"

mkdir -p "$work/floppy/util"
printf 'hello\n' > "$work/floppy/readme.txt"
printf 'x\n' > "$work/floppy/LongFileName.txt"
printf 'tool\n' > "$work/floppy/util/tool.exe"
printf 'A: %s/floppy\nLABEL A: FIXTURE\n' "$work" > "$work/kivhost.ini"

start_cataloguing_afresh 7
answer_form 'Fixture diskette'
wait_for 'Volume Label:FIXTURE'
answer 'Is this acceptable?' y
# The mailing label is offered before the store question.
answer '<N>o Label' n
answer 'ADD this to DATABASE?' y
answer '<S>UMMARY or <D>ETAIL' d
wait_for '0000001 records in database'
answer 'add COMMENTS' n
wait_for '100% Completed'
wait_for 'Cataloging of this diskette COMPLETE'
# Header, volume label, two files and a sub-directory.
screen | grep -qF '0000005 records in database' || fail "mode line does not count 5 records"
t send-keys -t kiv x
wait_for 'This Diskette Number:[2'
t send-keys -t kiv Escape
wait_for 'DISK Kiv Main'
t send-keys -t kiv q
wait_ended

cd "$work" || exit 1
"$kivdb" check KIVDAT > check.out || { cat check.out; echo "FAIL: catalogue check"; exit 1; }
grep -qF '5 records' check.out || { cat check.out; echo "FAIL: record count"; exit 1; }
"$kivdb" find KIVDAT Idex1 1 7 H > header.out || { echo "FAIL: no header for 1/7"; exit 1; }
grep -qF 'Fixture diskette' header.out || { cat header.out; echo "FAIL: header title"; exit 1; }
"$kivdb" find KIVDAT Idex1a 1 7 R > entries.out || { echo "FAIL: no entries for 1/7"; exit 1; }
for name in FIXTURE README.TXT LONGFI~1.TXT UTIL; do
  grep -qF "$name" entries.out || { cat entries.out; echo "FAIL: no entry $name"; exit 1; }
done
[ "$(wc -l < entries.out)" -eq 4 ] || { cat entries.out; echo "FAIL: entry count"; exit 1; }
echo PASS

#!/bin/sh
# End to end in a real terminal: tmux at 80x25 catalogues two directories in
# detail, finds a file by name, edits its comment, deletes the other
# diskette and quits; kivdb then shows what the catalogue holds.
# Usage: thumb_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=thumb
. "$(dirname "$0")/../tmux_session.sh"

mkdir "$work/d1" "$work/d2"
echo hello >"$work/d1/README.TXT"
echo tool >"$work/d1/TOOL.EXE"
echo "second readme" >"$work/d2/README.TXT"
echo game >"$work/d2/GAME.EXE"
printf 'D: d1\nE: d2\n' >"$work/kivhost.ini"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'
keys "'$bin'; echo \"exit=\$?\"" Enter
wait_for 'Press any key to continue'
keys x
wait_for 'DISK Kiv Main'

# No catalogue yet: the cataloguing offers to create one.
keys c
wait_for 'Press any key'
keys x
wait_for '<Y/N>'
keys y
wait_for 'Enter TRAY to start cataloging'
keys 1 Enter
# diskno, tray, title, category, subject, description, then a drive filter
catalogue() {
  wait_for 'Enter the DISK number for this cataloging'
  keys Enter Enter DC "$2" Enter DC "$3" Enter DC "$4" Enter DC "$5" Enter
  keys F1
  wait_for 'Enter FILTER'
  keys DC "$1" Enter
  wait_for 'Is this acceptable?'
  keys y
  # The mailing label is offered as soon as the diskette has been read.
  wait_for '<N>o Label'
  keys n
  wait_for 'ADD this to DATABASE?'
  keys y
  wait_for '<S>UMMARY or <D>ETAIL'
  keys d
  wait_for 'COMMENTS with each file?'
  keys n
  wait_for 'Cataloging of this diskette COMPLETE'
  keys x
}
catalogue 'D:\*.*' Tools Util Misc First
catalogue 'E:\*.*' Games Games Arcade Second
wait_for 'Enter the DISK number for this cataloging'
keys Escape
wait_for 'DISK Kiv Main'

# Thumb thru by file name: README.TXT of diskette 1, then Match to diskette 2's.
keys t
wait_for 'Item Selection Criteria'
keys f
wait_for "Enter 'FILENAME'"
# The heading's entry row keeps its shadow and border: it begins like the
# rule's row above it (the screen's border, a blank, the shadow, the border).
entry_row=$(screen | sed -n 12p)
rule_row=$(screen | sed -n 11p)
[ "$(printf '%.10s' "$entry_row")" = "$(printf '%.10s' "$rule_row")" ] ||
  fail "the file heading lost its left border on the entry row"
keys readme.txt Enter
wait_for '<E>dit │<D>elete'
screen | grep -qF 'Disk# 1 ' || fail "diskette 1's README.TXT is not shown first"
screen | grep -qF '0000006 records in database' || fail 'six records expected'
keys m
wait_for 'Disk# 2 '
keys e
wait_for 'Enter NEW field data'
keys 'new comment' Escape
wait_for '<M>odify this record'
keys m
wait_for '<E>dit │<D>elete'
screen | grep -qF 'New comment' || fail 'the edited comment is not shown'
screen | grep -qF 'Disk# 2 ' || fail 'the viewer left diskette 2'
keys Escape
wait_for 'Item Selection Criteria'

# Thumb thru by diskette and tray: delete diskette 1 with its files.
keys d
wait_for "Enter 'DISK NUMBER'"
keys 1 Enter 1 Enter
wait_for '<E>dit │<D>elete'
screen | grep -qF 'Tools' || fail 'diskette 1 is not shown'
keys d
wait_for 'Confirm DELETE this record'
keys y
wait_for "Enter 'DISK NUMBER'"
screen | grep -qF '0000003 records in database' || fail 'three records expected after the delete'
keys Escape
wait_for 'Item Selection Criteria'
keys r
wait_for 'DISK Kiv Main'
keys q
wait_for 'exit=0'

dump=$("$kivdb" dump "$work/KIVDAT") || { echo "FAIL: kivdb dump"; exit 1; }
echo "$dump" | grep -q "^1	" && { echo "FAIL: diskette 1 is still stored"; echo "$dump"; exit 1; }
[ "$(echo "$dump" | grep -c "^2	1	")" -eq 3 ] || { echo "FAIL: diskette 2 should have 3 records"; echo "$dump"; exit 1; }
echo "$dump" | grep -q "README.TXT	.*New comment" || { echo "FAIL: comment not stored"; echo "$dump"; exit 1; }
"$kivdb" check "$work/KIVDAT" >/dev/null || { echo "FAIL: kivdb check"; exit 1; }
echo "PASS"

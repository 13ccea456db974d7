#!/bin/sh
# End to end in a real terminal: a catalogue made with kivdb, Label Utilities,
# labels by tray on the Epson profile with the 2-3/4 x 2-3/4 label; the
# printer file holds exactly the label of the golden file.
# Usage: labels_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB GOLDEN_FILE
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$2
golden=$3
name=labels
. "$(dirname "$0")/../tmux_session.sh"
. "$(dirname "$0")/printer_notation.sh"

# The catalogue: diskette 1 of tray 2 with its entries among a neighbour's.
mkdir "$work/DATA"
db="$work/DATA/kivdat"
empty_catalogue "$db"
h() { printf '%s\t%s\tUtilities\tTOOLS\tDISK\t03\t15\t91\tUTILS\t4\t1\t123456\t238592\t\t\t\t\t\t\t\t\t\t12/20/26\tBackup of my tools\t\tH\tD\n' "$1" "$2"; }
e() { printf '%s\t%s\t\t\t\t\t\t\t\t\t\t\t\t%s\t%s\t01/02/91\t\t100\t\t\t\t\t\t\t\t\tR\n' "$1" "$2" "$3" "$4"; }
{
  h 1 2
  e 1 2 ZIP.EXE F
  e 1 12 OTHER.TXT F
  e 1 2 README.TXT F
  e 1 2 UTILS V
  e 11 2 ALSO.TXT F
  e 1 2 DOCS D
  e 1 2 arc.com F
  e 1 2 MAKE.BAT F
  h 1 12
} | "$kivdb" add "$db" >/dev/null || fail "kivdb add"

printf 'D: .\n' >"$work/kivhost.ini"
printf 'D:\\DATA 0 1 0\n' >"$work/kivcf.ini"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 "cd '$work' && TERM=xterm-256color PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'
t send-keys -t kiv "'$bin'; echo \"exit=\$?\"" Enter
wait_for 'Press any key to continue'
t send-keys -t kiv x
wait_for 'DISK Kiv Main'
wait_for 'Label= 2-3/4 x 2-3/4'
t send-keys -t kiv L
wait_for 'Print Label Menu'
t send-keys -t kiv T
wait_for 'Enter starting tray number'
t send-keys -t kiv 2 Enter
wait_for -n 'Enter starting tray number'
wait_for 'Print Label Menu'
t send-keys -t kiv R
wait_for 'DISK Kiv Main'
t send-keys -t kiv Q
wait_for 'exit=0'

printer_notation "$work/kivprn.prn" >"$work/printed.txt"
cmp -s "$work/printed.txt" "$golden" || {
  diff "$golden" "$work/printed.txt" | head -20
  fail "printer file differs from $(basename "$golden")"
}
echo PASS

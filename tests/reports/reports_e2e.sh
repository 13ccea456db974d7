#!/bin/sh
# End to end in a real terminal at 80x25: a small catalogue made with kivdb,
# the tray summary and the category listing printed from the Index Reports
# menu; the printer file holds exactly the expected pages.
# Usage: reports_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB GOLDEN_DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$2
golden=$3
name=reports
. "$(dirname "$0")/../tmux_session.sh"

# The catalogue: 27 fields, its twelve indexes, four diskettes and five files.
db="$work/KIVDAT"
empty_catalogue "$db"
# diskno tray title category subject mo da yr volume files dirs used avail labeldate comment1 rec_type
disk() {
  printf '%s\t' "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8" "$9" "${10}" "${11}" "${12}" "${13}" \
    "" "" "" "" "" "" "" "" "" "${14}" "${15}" "" "H"
  printf '%s\n' "${16}"
}
# diskno tray filename type date size comment2
entry() {
  printf '%s\t' "$1" "$2" "" "" "" "" "" "" "" "" "" "" "" "$3" "$4" "$5" "" "$6" "" "" "" "" "" "" \
    "$7" ""
  printf '%s\n' R
}
{
  disk 1 1 'Games Disk' Games Arcade 03 15 93 GAMES1 2 1 42160 318464 12/01/26 'Old favourites' D
  disk 2 1 'Garden Plans' Gardening Hobby '' '' '' 'NO LABEL' 0 0 0 362496 12/02/26 '' S
  disk 1 12 Utilities Utils Tools 01 02 94 UTILS 1 0 42166 320000 12/03/26 Packers D
  disk 1 2 Letters Office Writing '' '' '' 'NO LABEL' 3 0 9000 350000 12/04/26 'To the bank' S
  entry 1 1 PACMAN.EXE F 03/15/93 40960 ''
  entry 1 1 SAVES D 03/16/93 '<DIR>' 'Saved games'
  entry 1 1 GAMES1 V 03/15/93 '<VOLID>' ''
  entry 1 1 README.TXT F 03/17/93 1200 'A comment of fifty characters to wrap at forty-six'
  entry 1 12 PKZIP.EXE F 01/02/94 42166 'Zip it'
} | "$kivdb" add "$db" >/dev/null || fail "kivdb add"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'
# The program started from the shell, the tray report from tray 1 asked for
# and the printer question answered.
start_tray_report() {
  t send-keys -t kiv "'$bin'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  key x
  wait_for 'DISK Kiv Main'
  key I
  wait_for 'Reports Menu'
  key T
  wait_for 'Enter starting tray number ...'
  key 1 Enter
  wait_for 'Please Ready Your Printer ..'
  key Enter
}
start_tray_report
wait_for -n 'Please Ready Your Printer ..'
wait_for -n 'Record(s) printed'
key C
wait_for "Enter 'CATEGORY' ... BLANK selects ALL"
key g a Enter
wait_for 'Please Ready Your Printer ..'
key Enter
wait_for -n 'Record(s) printed'
key R
wait_for 'DISK Kiv Main'
key Q
wait_for 'exit=0'

# The pages carry the day they were printed.
today=$(date +%m/%d/%y)
cat "$golden/tray_1.prn" "$golden/category_ga.prn" | sed "s#12/21/26   Selection#$today   Selection#" >"$work/want.prn"
cmp "$work/want.prn" "$work/kivprn.prn" || {
  echo "FAIL: printer file differs from the expected pages"
  od -c "$work/kivprn.prn" | head -40
  exit 1
}

# The same report as a page file: "PRN pdf" into a directory that is not
# there yet. The printer is not ready until it is made; then the job comes
# out whole as one PDF when the command ends.
printf 'PRN pdf pages\n' >"$work/kivhost.ini"
start_tray_report
wait_for 'Printer NOT READY ..'
mkdir "$work/pages"
key Enter
wait_for 'Printed to '
key x
key R
wait_for 'DISK Kiv Main'
key Q
wait_for 'exit=0'
set -- "$work"/pages/*.pdf
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one PDF, found: $*"
if command -v pdftotext >/dev/null; then
  pdftotext -layout "$1" - | grep -q 'Tray Index' || fail "the PDF does not hold the tray summary"
fi
echo "reports e2e: ok"

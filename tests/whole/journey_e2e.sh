#!/bin/bash
# A user's story at 80x25 from an empty directory: the first start creates
# the catalogue, three diskettes are catalogued (one summary, two in detail
# with comments), Thumb thru finds them by every mode, a comment is edited and
# an entry deleted, every report and every label type go to the printer file, the browser
# copies a file and opens the shell, Setup chooses a printer and a label, the
# index file and the data file are rebuilt; after a restart everything is
# found again; last the catalogue is destroyed and made anew. A failing journey keeps its screens and
# its key log under $KIV_KEEP (default a new /tmp/kiv-journey-failed.XXXXXX).
# Usage: journey_e2e.sh DISKKIV KIVDB
set -u
bin=$(readlink -f "$1")
kivdb=$(readlink -f "$2")
keep=${KIV_KEEP:-}
sock="kiv-journey-$$"
root=$(mktemp -d /tmp/kivXXXXX)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$root"' EXIT
trap 'exit 1' INT TERM
work=$root/w
mkdir -p "$work" "$root/A" "$root/B" "$root/D" "$root/captures"
echo one > "$root/A/ONE.TXT"
echo two > "$root/B/TWO.TXT"
echo three > "$root/B/THREE.DOC"
echo four > "$root/D/FOUR.EXE"
printf 'A: %s\nB: %s\nD: %s\n' "$root/A" "$root/B" "$root/D" > "$work/kivhost.ini"

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t kiv; }
keys=""
shots=0
capture() {
  shots=$((shots + 1))
  screen > "$root/captures/$(printf '%03d' "$shots")-$1.txt"
}
fail() {
  echo "FAIL: $1"
  capture failed
  # Runs side by side must not clear each other's screens.
  if [ -n "$keep" ]; then
    rm -rf "$keep"
    mkdir -p "$keep"
  else
    keep=$(mktemp -d /tmp/kiv-journey-failed.XXXXXX)
  fi
  cp -r "$root/captures" "$keep/"
  printf '%s\n' "$keys" > "$keep/keys.txt"
  cp "$work"/* "$keep/" 2>/dev/null
  echo "screens and keys kept in $keep"
  screen
  exit 1
}
wait_for() {
  local want=0
  if [ "$1" = -n ]; then want=1; shift; fi
  for _ in $(seq 600); do
    screen | grep -qF -- "$1"
    [ $? -eq $want ] && return 0
    sleep 0.05
  done
  fail "waited for '$1'"
}
key() {
  keys="$keys $*"
  t send-keys -t kiv "$@"
  sleep 0.1
}
type_text() {
  keys="$keys '$1'"
  t send-keys -t kiv -l "$1"
  sleep 0.1
}
step() { capture "$1"; echo "journey: $1"; }
. "$(dirname "$0")/../program_steps.sh"

start() {
  t send-keys -t kiv "clear; cd '$work' && '$bin'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  key x
  wait_for 'DISK Kiv Main'
}
quit() {
  key Q
  wait_for 'Please remember to backup your data files ...'
  wait_for 'exit=0'
}
# From the form of the next diskette: filter, reading, and the answers.
catalogue() {
  local filter=$1 kind=$2 fields=$3
  shift 3
  wait_for 'Enter the DISK number'
  if [ -n "$fields" ]; then
    # Title, category and subject, one after the other behind the numbers
    # (empty fields: the next diskette's form carries these over).
    key Tab
    IFS='|' read -r title category subject <<< "$fields"
    for value in "$title" "$category" "$subject"; do
      key Tab
      type_text "$value"
    done
  fi
  key F1
  wait_for 'Enter FILTER'
  for _ in $(seq 12); do key BSpace; done
  type_text "$filter"
  key Enter
  # Floppy drives ask for the diskette first.
  for _ in $(seq 100); do
    screen | grep -qF 'Is this acceptable' && break
    if screen | grep -qF 'Insert DISKETTE'; then key Enter; break; fi
    sleep 0.05
  done
  accept_reading
  if [ "$kind" = s ]; then
    key s
    wait_for 'has been COMPLETED'
  else
    key d
    wait_for 'COMMENTS'
    key y
    for comment in "$@"; do
      wait_for '<ENTER> saves'
      key Enter
      wait_for 'Enter comment for this FILE'
      type_text "$comment"
      key Enter
    done
    wait_for 'diskette COMPLETE'
  fi
  key x
}
# Thumb thru by one of its other modes: the answers to its prompts, then
# what the record shows. Each answer waits for its prompt: keys typed while
# the records are counted are dropped.
thumb() {
  local mode=$1 shows=$2 prompts i=0
  shift 2
  case $mode in
    C) prompts=("Enter 'CATEGORY'") ;;
    S) prompts=("Enter 'SUBJECT'") ;;
    D) prompts=("Enter 'DISK NUMBER'" "Enter 'TRAY NUMBER'") ;;
  esac
  key T
  wait_for 'Item Selection Criteria'
  key "$mode"
  for answer in "$@"; do
    wait_for "${prompts[$i]}"
    i=$((i + 1))
    type_text "$answer"
    key Enter
  done
  wait_for "$shows"
  step "thumb $mode $*"
  key Escape
  wait_for 'Item Selection Criteria'
  key R
  wait_for 'DISK Kiv Main'
}
find_file() {
  key T
  wait_for 'Item Selection Criteria'
  key F
  wait_for "Enter 'FILENAME'"
  type_text "$1"
  key Enter
  wait_for "$2"
  step "found $1"
  key Escape
  wait_for 'Item Selection Criteria'
  key R
  wait_for 'DISK Kiv Main'
}

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "TERM=xterm-256color LANG=C.UTF-8 COMSPEC=/bin/sh PS1='kiv-journey$ ' exec sh" || { echo "FAIL: no tmux"; exit 1; }
t set-option -t kiv status off >/dev/null
wait_for 'kiv-journey$'

start
step "first start"
[ -f "$work/kivcf.ini" ] || fail "no configuration file after the first start"
key C
wait_for 'File not found'
key x
wait_for 'does not exist'
key y
wait_for 'Enter TRAY'
key 1 Enter
step "cataloguing form"
catalogue 'A:\*.*' s 'Games disk|GAMES|ARCADE'
catalogue 'B:\*.*' d '' "Letters to Tom" "Second comment"
catalogue 'D:\*.*' d '' "The game"
wait_for 'Enter the DISK number'
key Escape
wait_for 'DISK Kiv Main'
step "three diskettes catalogued"

find_file THREE.DOC 'Letters to Tom'
find_file FOUR.EXE 'The game'
thumb C 'Games disk' GAMES
thumb S 'Games disk' ARCADE
thumb D '# 2 ' 2 1

# Edit an entry's comment, delete another entry.
key T
wait_for 'Item Selection Criteria'
key F
wait_for "Enter 'FILENAME'"
type_text THREE.DOC
key Enter
wait_for 'Letters to Tom'
key E
wait_for 'Enter NEW field data'
type_text ' and Ann'
key Escape
wait_for '<M>odify this record'
key M
wait_for 'Letters to Tom and Ann'
step "comment edited"
key Escape
wait_for 'Item Selection Criteria'
key F
wait_for "Enter 'FILENAME'"
type_text FOUR.EXE
key Enter
wait_for 'The game'
key D
wait_for 'Confirm DELETE this record'
key y
wait_for "Enter 'FILENAME'"
step "entry deleted"
key Escape
wait_for 'Item Selection Criteria'
key R
wait_for 'DISK Kiv Main'

key I
wait_for 'Reports Menu'
key T
wait_for 'Enter starting tray number'
key Enter
wait_for 'Please Ready Your Printer'
key Enter
wait_for -n 'Please Ready Your Printer'

[ -s "$work/kivprn.prn" ] || fail "the tray summary printed nothing"
wait_for 'Reports Menu'
# The other five reports: each prompt answered (blank selects all), each adds pages.
report() {
  local item=$1 what=$2
  shift 2
  local before
  before=$(stat -c %s "$work/kivprn.prn")
  key "$item"
  for answer in "$@"; do
    wait_for "$answer"
    [ "$answer" = "disk number" ] || [ "$answer" = "tray number" ] && key 1
    key Enter
  done
  wait_for 'Please Ready Your Printer'
  key Enter
  wait_for -n 'Please Ready Your Printer'
  wait_for -n 'Record(s) printed'
  wait_for 'Reports Menu'
  [ "$(stat -c %s "$work/kivprn.prn")" -gt "$before" ] || fail "the $what printed nothing"
  grep -qaF "$what" "$work/kivprn.prn" || fail "no '$what' heading in the printer file"
}
report D 'Detail Catalog Index Listing' 'tray number' 'disk number'
report F "Index Listing by 'FILENAME'" 'Enter Filename to search for'
report C "Index Listing by 'CATEGORY'" "Enter 'CATEGORY'"
report S "Index Listing by 'SUBJECT'" "Enter 'SUBJECT'"
report I "Index Listing by 'DISK TITLE'" "Enter 'TITLE'"
key R
wait_for 'DISK Kiv Main'
step "every report printed"

key D
wait_for 'Database Utilities Kiv'
key C
wait_for 'ALL DONE!'
key x
key b
wait_for '<Y>es/<N>o'
key y
wait_for 'ALL DONE!'
key x
key R
wait_for 'DISK Kiv Main'
step "index and data file rebuilt"
quit

"$kivdb" check "$work/KIVDAT" > "$root/check.txt" 2>&1 || fail "check: $(cat "$root/check.txt")"
grep -q '^5 records' "$root/check.txt" || fail "expected 5 records: $(cat "$root/check.txt")"

start
step "restart"
find_file THREE.DOC 'Letters to Tom and Ann'
find_file TWO.TXT 'Second comment'
key T
wait_for 'Item Selection Criteria'
key F
wait_for "Enter 'FILENAME'"
type_text FOUR.EXE
key Enter
wait_for 'Exact MATCH not found'
key n
wait_for "Enter 'FILENAME'"
key Escape
wait_for 'Item Selection Criteria'
key R
wait_for 'DISK Kiv Main'

# The directory browser from the cataloguing form: a copy, then the shell.
key C
wait_for 'Enter TRAY'
key 1 Enter
wait_for 'Enter the DISK number'
key C-p
wait_for 'Enter FILTER'
for _ in $(seq 12); do key BSpace; done
type_text 'A:\*.*'
key Enter
wait_for 'Sort Selection'
key Enter
wait_for 'Sorted by Filename'
key F2
wait_for 'DESTINATION'
type_text 'A:\COPY.TXT'
key Enter
wait_for 'Is TO correct'
key y
wait_for 'COPY     TXT'
[ -f "$root/A/COPY.TXT" ] || fail "the browser's copy is missing"
step "browser copy"
key F8
wait_for "Type 'EXIT' to return to DISK Kiv"
key "echo in-shell-\$((3*7))" Enter
wait_for 'in-shell-21'
key exit Enter
wait_for 'Sorted by Filename'
step "browser shell"
key Escape
wait_for 'Enter the DISK number'
key Escape
wait_for 'DISK Kiv Main'

# Labels of tray 1 to the printer file.
printed=$(stat -c %s "$work/kivprn.prn")
key L
wait_for 'Print Label Menu'
key T
wait_for 'Enter starting tray number'
key 1 Enter
wait_for 'Please Ready Your Printer'
key Enter
wait_for -n 'Please Ready Your Printer'
wait_for 'Print Label Menu'
[ "$(stat -c %s "$work/kivprn.prn")" -gt "$printed" ] || fail "the tray's labels printed nothing"
# Printing from the label menu: the answers before "Please Ready Your Printer",
# then the file must have grown.
# Labels of the sizes other than the mailing label print without that question.
label_item() {
  local item=$1 what=$2 ready=yes
  shift 2
  [ "${1:-}" = --no-ready ] && { ready=no; shift; }
  local before
  before=$(stat -c %s "$work/kivprn.prn")
  key "$item"
  for answer in "$@"; do
    sleep 0.2
    [ "$answer" = . ] || type_text "$answer"
    key Enter
  done
  if [ $ready = yes ]; then
    wait_for 'Please Ready Your Printer'
    key Enter
    wait_for -n 'Please Ready Your Printer'
  fi
  wait_for -n 'Record(s) printed'
  wait_for 'Print Label Menu'
  [ "$(stat -c %s "$work/kivprn.prn")" -gt "$before" ] || fail "$what printed nothing"
}
label_item D 'labels by date' .
label_item B 'backup labels' 'Backup set' 2 . .
label_item P 'the alignment test'
key R
wait_for 'DISK Kiv Main'
step "labels printed"

# Every other label type: chosen in Setup, then the tray's labels in it.
for letter in B C D E F; do
  key S
  wait_for 'Setup Menu'
  key L
  wait_for 'Label Selection Menu'
  key "$letter"
  key R
  wait_for -n 'Label Selection Menu'
  key R
  wait_for 'DISK Kiv Main'
  key L
  wait_for 'Print Label Menu'
  label_item T "labels of type $letter" --no-ready 1
  key R
  wait_for 'DISK Kiv Main'
done
step "every label type printed"

# Setup: another printer and label size, kept across a restart.
setup_printer_and_label
step "setup"
quit
start
wait_for 'Selected printer is Brother M-1409'
wait_for 'Label= 2-3/4 x 1-15/16'

# Destroy the catalogue, then create it empty.
key D
wait_for 'Database Utilities Kiv'
key D
wait_for 'This selection will DESTROY the'
key C-d
wait_for -n 'This selection will DESTROY the'
[ -f "$work/KIVDAT.DB" ] && fail "the destroyed catalogue's data file is still there"
key N
wait_for 'This selection will DESTROY the'
key C-d
wait_for -n 'This selection will DESTROY the'
key R
wait_for 'DISK Kiv Main'
step "destroyed and created"
quit
"$kivdb" check "$work/KIVDAT" > "$root/check.txt" 2>&1 || fail "check: $(cat "$root/check.txt")"
grep -q '^0 records' "$root/check.txt" || fail "the new catalogue is not empty: $(cat "$root/check.txt")"
echo "journey: ok ($shots screens)"

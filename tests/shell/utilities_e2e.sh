#!/bin/sh
# End to end in a real terminal at 80x25: a first start in an empty directory,
# the catalogue created from Database Utilities and its index file rebuilt, a
# printer and a label type chosen in Setup; the restart shows the same status
# lines; Dos Shell runs a command and gives the screen back as it was.
# Usage: utilities_e2e.sh PATH_TO_DISKKIV
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=util
. "$(dirname "$0")/../tmux_session.sh"
. "$(dirname "$0")/../program_steps.sh"

start() {
  t send-keys -t kiv "'$bin'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  key x
  wait_for 'DISK Kiv Main'
}
quit() {
  key Q
  wait_for 'Please remember to backup your data files ...'
  wait_for 'exit=0'
  key clear Enter
  wait_for -n 'exit=0'
}
status_lines() { screen | sed -n '2p;22p'; }

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color COMSPEC=/bin/sh PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'

start
[ -f "$work/kivcf.ini" ] || fail "no configuration file after the first start"
grep -q ' 0 0 0$' "$work/kivcf.ini" || fail "first configuration is '$(cat "$work/kivcf.ini")'"
screen | grep -qF 'Current Data path is C:' || fail "no path status line"

# Database Utilities: create the catalogue behind its warning, then rebuild its index file.
key D
wait_for 'Database Utilities Kiv'
key N
wait_for 'This selection will DESTROY the'
key C-d
wait_for -n 'This selection will DESTROY the'
[ -f "$work/KIVDAT.DB" ] && [ -f "$work/KIVDAT.IDX" ] || fail "no catalogue files: $(ls "$work")"
key C
wait_for 'ALL DONE!'
key x
wait_for -n 'ALL DONE!'
key R
wait_for 'DISK Kiv Main'

# Setup: a printer, then a label type.
setup_printer_and_label
grep -q ' 1 3 0$' "$work/kivcf.ini" || fail "saved configuration is '$(cat "$work/kivcf.ini")'"
before=$(status_lines)
quit

start
after=$(status_lines)
[ "$before" = "$after" ] || fail "status lines changed across the restart:
$before
$after"

# An interrupt from outside only beeps.
# The program is the pane shell's child: other tests run the same binary.
pid=$(pgrep -P "$(t display-message -p -t kiv '#{pane_pid}')" -f "^$bin\$") ||
  fail "cannot find the program's process"
kill -INT "$pid"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "SIGINT ended the program"
screen | grep -qF 'DISK Kiv Main' || fail "menu gone after SIGINT"

# Dos Shell and back.
menu=$(screen)
key h
wait_for "Type 'EXIT' to return to DISK Kiv"
wait_for -n 'DISK Kiv Main'
key "echo in-shell-\$((40 + 2))" Enter
wait_for 'in-shell-42'
key exit Enter
wait_for 'DISK Kiv Main'
i=0
while [ "$(screen)" != "$menu" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(screen)" = "$menu" ] || fail "screen after Dos Shell differs from before:
$menu"
quit
echo PASS

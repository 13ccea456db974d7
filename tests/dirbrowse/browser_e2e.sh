#!/bin/sh
# End to end in a real terminal: tmux at 80x25 opens the directory browser
# with Ctrl-P from the cataloguing form, copies a file from A: to C:, opens a
# shell with F8 and comes back to the listing with the terminal in the
# program's mode again.
# Usage: browser_e2e.sh PATH_TO_DISKKIV
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=browser
. "$(dirname "$0")/../tmux_session.sh"

# Raw mode: no line editing, as the program sets the terminal.
raw_mode() {
  stty -a -F "$(t display -p -t kiv '#{pane_tty}')" | tr ' ;' '\n\n' | grep -qx -- '-icanon'
}

mkdir -p "$work/floppy/util"
printf 'hello\n' > "$work/floppy/readme.txt"
printf 'x\n' > "$work/floppy/LongFileName.txt"
printf '#!/bin/sh\necho child-said-hello\n' > "$work/floppy/show"
chmod +x "$work/floppy/show"
printf 'A: %s/floppy\nLABEL A: FIXTURE\n' "$work" > "$work/kivhost.ini"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && PS1='kiv-child\$ ' COMSPEC=/bin/sh TERM=xterm-256color exec '$bin'" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
answer 'Press any key to continue' x
answer 'Catalog a Diskette' c
answer 'File not found' x
answer 'Do you wish to create?' y
answer 'Enter TRAY to start cataloging' 7 Enter
answer 'Enter the DISK number' C-p
answer 'Enter FILTER' Enter
answer 'Sort Selection' Enter
wait_for 'Sorted by Filename'
screen | grep -qF 'A:\*.*' || fail "title shows the file pattern"
for name in 'FIXTURE' 'LONGFI~1 TXT' 'README   TXT' 'UTIL'; do
  screen | grep -qF "$name" || fail "listing shows $name"
done
screen | grep -qF '4 FILES, 40 TOTAL BYTES, 1 SUB-DIRECTORIES.' || fail "totals line"

# The bar starts on the label; README.TXT is the third entry.
t send-keys -t kiv Down Down F2
answer "Enter 'DESTINATION" 'C:' Enter
answer 'Is TO correct?' y
wait_gone 'COPY FILE'
wait_for 'Sorted by Filename'
[ "$(cat "$work/README.TXT" 2>/dev/null)" = hello ] || fail "README.TXT copied to C:"

t send-keys -t kiv F8
wait_for "Type 'EXIT' to return to DISK Kiv"
wait_for 'kiv-child$'
t send-keys -t kiv 'exit' Enter
wait_for 'Sorted by Filename'
screen | grep -qF 'README   TXT' || fail "listing intact after the shell"
raw_mode || fail "terminal back in the program's mode"

# F10 runs the program; its output stays readable until a key is pressed.
t send-keys -t kiv Home Down Down Down F10
answer 'Command line arguments' Enter
wait_for 'child-said-hello'
wait_for 'Press any key ...'
t send-keys -t kiv x
wait_for 'Sorted by Filename'
raw_mode || fail "terminal back in the program's mode after F10"
t send-keys -t kiv M-h
wait_for '┤ HELP ├'
t send-keys -t kiv x
wait_gone '┤ HELP ├'
t send-keys -t kiv Escape
wait_gone 'Sorted by Filename'
echo PASS

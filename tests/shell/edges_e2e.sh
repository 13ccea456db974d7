#!/bin/sh
# Terminal edge cases in a real terminal: cursor keys split by a slow link,
# leaving from the too-small notice, and a terminal without colours.
# Usage: edges_e2e.sh PATH_TO_DISKKIV PATH_TO_KEYPROBE
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
probe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=edges
. "$(dirname "$0")/../tmux_session.sh"

# Esc alone, then the rest of a sequence as a late packet.
split_key() {
  t send-keys -t kiv Escape
  sleep "$2"
  t send-keys -t kiv -l "$1"
  sleep 0.3
}
start() {
  t send-keys -t kiv "clear; $1 '$bin'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  key x
  wait_for 'DISK Kiv Main'
}

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'

# The key probe shows what the program is given: Esc, then the arrow; never
# "[" and a letter.
t send-keys -t kiv "'$probe'; echo \"exit=\$?\"" Enter
wait_for 'Key probe'
split_key '[D' 0.05
split_key '[3~' 0.2
split_key 'OA' 0.1
wait_for 'bios=4800'
got=$(screen)
for code in 4B00 5300 4800; do
  echo "$got" | grep -q "bios=$code" || fail "split sequence did not give $code"
done
for code in 1A5B 2044 2041; do
  echo "$got" | grep -q "bios=$code" && fail "split sequence gave the key $code"
done
# A letter typed well after Esc is that letter.
key Escape
sleep 0.8
key -l D
wait_for 'bios=2044'
key q
key q
wait_for 'exit='

# In Database Utilities a split Left arrow must not choose "Destroy".
start ""
key D
wait_for 'Database Utilities Kiv'
split_key '[D' 0.05
sleep 0.5
screen | grep -qF 'This selection will DESTROY the' && fail "a split Left arrow chose Destroy"
key R
wait_for 'DISK Kiv Main'

# At the too-small notice q ends the program normally, and Ctrl-C does too.
t resize-window -t kiv -x 60 -y 20
wait_for 'press q to quit'
key q
wait_for 'exit=0'
t resize-window -t kiv -x 80 -y 25
key "echo back-\$((40+2))" Enter
wait_for 'back-42'
start ""
t resize-window -t kiv -x 70 -y 25
wait_for 'press q to quit'
key C-c
wait_for 'exit=0'
t resize-window -t kiv -x 80 -y 25
key clear Enter

# Without colours: a shadow is no solid bar and a hot key is underlined.
start "TERM=vt100"
mono=$(t capture-pane -p -e -t kiv)
echo "$mono" | grep -q '█' && fail "a shadow shows as a solid bar without colours"
esc=$(printf '\033')
echo "$mono" | grep -qE "$esc\\[([0-9]*;)*4(;[0-9]*)*m" || fail "no underlined hot key without colours"
key Q
wait_for 'exit=0'
echo "terminal edge cases: ok"

#!/bin/sh
# End to end in a real terminal: tmux at 80x25 runs the program from a shell;
# title screen, any key, main menu, a sub-menu and back, quit, terminal back.
# Usage: menu_e2e.sh PATH_TO_DISKKIV
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sock="kiv-menu-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvXXXXXX")  # an 8.3 name: no alias that a busy /tmp could shift
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT INT TERM

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t kiv; }
fail() {
  echo "FAIL: $1"
  echo "---- screen ----"
  screen
  exit 1
}
# Waits up to ten seconds for the pane to show (or, with -n, stop showing) a text.
wait_for() {
  want=present
  if [ "$1" = -n ]; then want=absent; shift; fi
  i=0
  while [ $i -lt 100 ]; do
    if screen | grep -qF -- "$1"; then
      [ $want = present ] && return 0
    else
      [ $want = absent ] && return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  fail "waited for '$1' to be $want"
}

t -f /dev/null new-session -d -s kiv -x 80 -y 25 "cd '$work' && TERM=xterm-256color PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'
t send-keys -t kiv "stty -g > before; '$bin'; echo \"exit=\$?\"; stty -g > after" Enter

wait_for 'Press any key to continue'
t send-keys -t kiv x
wait_for 'DISK Kiv Main'
wait_for -n 'Press any key to continue'
for item in 'Catalog a Diskette' 'Thumb thru Kiv' 'Index Reports' 'Label Utilities' \
  'Database Utilities' 'Setup' 'Dos Shell' 'QUIT to DOS'; do
  screen | grep -qF "$item" || fail "main menu lacks '$item'"
done

# The bar (light green on black) is on the first item.
bar=$(t capture-pane -e -p -t kiv | grep -F 'Catalog a Diskette' |
  sed 's/.*│\(\(.\[[0-9;]*m\)*\) \{4\}Catalog a Diskette.*/\1/')
case $bar in
  *92m* | *38\;5\;10m*) ;;
  *) fail "bar colours before 'Catalog a Diskette' are '$bar'" ;;
esac
case $bar in
  *40m* | *48\;5\;0m*) ;;
  *) fail "bar background before 'Catalog a Diskette' is '$bar'" ;;
esac

# Esc does nothing in a menu; pause so the next key is not read as Alt+key.
t send-keys -t kiv Escape
sleep 0.3
t send-keys -t kiv T
wait_for 'Item Selection Criteria'
wait_for -n 'DISK Kiv Main'
screen | grep -qF 'Return to Main Menu' || fail "no Return item"
t send-keys -t kiv r
wait_for 'DISK Kiv Main'
wait_for -n 'Item Selection Criteria'

t send-keys -t kiv Q
wait_for 'Please remember to backup your data files ...'
wait_for 'exit=0'
wait_for -n 'DISK Kiv Main'
t send-keys -t kiv "echo ok-\$((40 + 2))" Enter
wait_for 'ok-42'
cmp -s "$work/before" "$work/after" || fail "terminal modes differ after the run"
echo PASS

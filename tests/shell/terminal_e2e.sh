#!/usr/bin/env bash
# Starts the program in a detached tmux at 80x25, checks its first screen,
# ends it with a key and checks that the shell works normally afterwards.
set -euo pipefail
program=$(readlink -f "$1")
keyprobe=$(readlink -f "$2")
sock="kiv-e2e-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvXXXXXX")  # an 8.3 name: no alias that a busy /tmp could shift
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null || true; rm -rf "$work" || true; }
trap cleanup EXIT

# Polls the pane until it shows the text (a fixed string) or 30 s pass.
# Texts are given to grep -q as here-strings: from a pipe, a grep that
# stops at its match can leave the writer a SIGPIPE, which pipefail fails.
wait_for() {
  for _ in $(seq 300); do
    if grep -qF -- "$1" <<<"$(tmx capture-pane -p -t kiv)"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  tmx capture-pane -p -t kiv >&2
  return 1
}

# Runs a program in the pane under a recorded process id (exec keeps it).
run_in_pane() {
  rm -f "$work/pid"
  tmx send-keys -t kiv "$1 sh -c 'echo \$\$ > $work/pid; exec $2'; echo \"exit=\$?\"" Enter
}
signal_program() {
  for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
  kill "-$1" "$(cat "$work/pid")"
}

cd "$work"
tmx new-session -d -s kiv -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$work HISTFILE=/dev/null TERM=xterm-256color LANG=C.UTF-8 PS1='kiv-prompt\$ ' bash --norc --noprofile"
tmx set-option -t kiv status off >/dev/null
wait_for 'kiv-prompt$'
run_in_pane "" "$program"

# The title screen comes first; any key leads on to the main screen.
wait_for 'Press any key to continue'
tmx send-keys -t kiv x
wait_for '╔══════'
screen=$(tmx capture-pane -p -t kiv)
sed -n '2p' <<<"$screen" | grep -q '^┌─.*┤ Selected printer is .*┐$' || { echo "no backdrop border" >&2; echo "$screen" >&2; exit 1; }
sed -n '3p' <<<"$screen" | grep -qF '│ *      *      *' || { echo "no star pattern" >&2; exit 1; }
sed -n '24p' <<<"$screen" | grep -qF 'DISK Kiv' || { echo "no banner" >&2; exit 1; }
[ "$(echo "$screen" | wc -l)" -ge 25 ] || { echo "screen not 25 rows" >&2; exit 1; }
# Colours reach the terminal: the backdrop interior is blue.
sed -n '3p' <<<"$(tmx capture-pane -p -e -t kiv)" | grep -qE $'\e\\[[0-9;]*44m' || { echo "no blue backdrop" >&2; exit 1; }

tmx send-keys -t kiv q
wait_for 'Please remember to backup your data files ...'
wait_for 'exit=0'
tmx send-keys -t kiv "echo back-\$((20+1))" Enter
wait_for 'back-21'
# Echo and line editing work again: the terminal left raw mode.
grep -qF 'echo back-$((20+1))' <<<"$(tmx capture-pane -p -t kiv)" || { echo "no echo after exit" >&2; exit 1; }

# A terminal made too small gets a notice; made large again, the screen returns whole.
run_in_pane "" "$program"
wait_for 'Press any key to continue'
tmx send-keys -t kiv x
wait_for '╔══════'
tmx resize-window -t kiv -x 60 -y 20
wait_for 'This one is 60x20.'
tmx resize-window -t kiv -x 100 -y 30
wait_for '│ *      *      *'
wait_for '╔══════'

# SIGTERM restores the terminal before the program ends.
signal_program TERM
wait_for 'exit=143'
tmx send-keys -t kiv "echo after-\$((40+2))" Enter
wait_for 'after-42'
grep -qF 'echo after-$((40+2))' <<<"$(tmx capture-pane -p -t kiv)" || { echo "no echo after SIGTERM" >&2; exit 1; }

# Keys as the terminal sends them: Esc alone, Alt+letter, function and
# cursor keys, control characters.
tmx send-keys -t kiv clear Enter
run_in_pane "" "$keyprobe"
wait_for 'Key probe'
tmx send-keys -t kiv Escape
wait_for 'bios=011B code=27'
tmx send-keys -t kiv M-s M-h F1 F10 Home End Up PgDn IC DC C-c C-z
wait_for 'bios=2C1A code=26'
probe=$(tmx capture-pane -p -t kiv)
expected=(1F00 2300 3B00 4400 4700 4F00 4800 5100 5200 5300 2E03 2C1A)
for code in "${expected[@]}"; do
  grep -q "bios=$code" <<<"$probe" || { echo "key $code not decoded" >&2; echo "$probe" >&2; exit 1; }
done

# Leaving the screen for a child: cooked mode with echo, then the screen back whole.
tmx send-keys -t kiv s s
wait_for 'press Enter to go back'
tmx send-keys -t kiv "typed-while-away"
wait_for 'typed-while-away'
tmx send-keys -t kiv Enter
wait_for 'Key probe'
wait_for 'bios=2C1A code=26'

# The exit hook runs on SIGTERM, after the terminal is restored.
signal_program TERM
wait_for 'keyprobe: terminated'

# A crash signal still gives the terminal back whole: cooked mode, and lines
# that wrap at the right edge again.
tmx resize-window -t kiv -x 80 -y 25
tmx send-keys -t kiv clear Enter
run_in_pane "" "$keyprobe"
wait_for 'Key probe'
signal_program SEGV
wait_for 'exit=139'
tmx send-keys -t kiv "printf '%0100d\\n' 0" Enter
wait_for '00000000000000000000'
grep -qxE '0{20}' <<<"$(tmx capture-pane -p -t kiv)" || { echo "no auto-wrap after a crash" >&2; tmx capture-pane -p -t kiv >&2; exit 1; }

# An interrupt sent from outside (the keyboard cannot send one) ends the
# program as a termination request does.
tmx send-keys -t kiv clear Enter
run_in_pane "" "$keyprobe"
wait_for 'Key probe'
signal_program INT
wait_for 'keyprobe: terminated'
# (bash drops the rest of a command line whose program died of an interrupt)
tmx send-keys -t kiv "echo int-\$((1+1))" Enter
wait_for 'int-2'

# Without a usable terminal description the program says so and stops.
tmx send-keys -t kiv clear Enter
run_in_pane "TERM=no-such-terminal" "$program"
wait_for 'Error in setting video mode .. Aborting'
wait_for 'diskkiv: unknown terminal type'
wait_for 'exit=0'
echo "terminal end-to-end: ok"

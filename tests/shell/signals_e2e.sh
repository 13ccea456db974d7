#!/usr/bin/env bash
# Signals from outside while the program shows its screen: those that end it
# give the terminal back first, SIGPIPE and SIGXFSZ are ignored, and a stop
# leaves the screen until the job goes on in the foreground.
set -euo pipefail
program=$(readlink -f "$1")
sock="kiv-signals-$$"
work=$(mktemp -d)
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null || true; rm -rf "$work" || true; }
trap cleanup EXIT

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
# The pane's terminal state: alternate screen on (1/0), cursor shown (1/0).
terminal_state() { tmx display-message -p -t kiv '#{alternate_on} #{cursor_flag}'; }
expect_state() {  # expect_state WANTED WHAT
  local got
  for _ in $(seq 50); do
    got=$(terminal_state)
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  echo "$2: terminal state '$got', wanted '$1'" >&2
  tmx capture-pane -p -t kiv >&2
  exit 1
}
start_program() {
  tmx send-keys -t kiv clear Enter
  rm -f "$work/pid"
  tmx send-keys -t kiv "sh -c 'echo \$\$ > $work/pid; exec $program'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  tmx send-keys -t kiv x
  wait_for '╔══════'
  for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
  pid=$(cat "$work/pid")
}
shell_works() {  # shell_works TAG: typing echoes and runs
  tmx send-keys -t kiv "echo ok-\$((40+$1))" Enter
  wait_for "ok-$((40 + $1))"
  grep -qF "echo ok-\$((40+$1))" <<<"$(tmx capture-pane -p -t kiv)" || { echo "no echo after $2" >&2; exit 1; }
}

cd "$work"
tmx new-session -d -s kiv -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$work HISTFILE=/dev/null TERM=xterm-256color LANG=C.UTF-8 PS1='kiv-prompt\$ ' bash --norc --noprofile -i"
tmx set-option -t kiv status off >/dev/null
wait_for 'kiv-prompt$'

n=0
for sig in USR1 USR2 ALRM VTALRM PROF XCPU IO PWR RTMIN HUP; do
  n=$((n + 1))
  start_program
  expect_state "1 0" "$sig: on screen"
  kill "-$sig" "$pid"
  number=$(kill -l "$sig")
  wait_for "exit=$((128 + number))"
  expect_state "0 1" "after SIG$sig"
  shell_works "$n" "SIG$sig"
done

# Ignored: the program goes on and still answers keys.
start_program
kill -PIPE "$pid"
kill -XFSZ "$pid"
sleep 0.5
kill -0 "$pid" 2>/dev/null || { echo "SIGPIPE or SIGXFSZ ended the program" >&2; exit 1; }
expect_state "1 0" "after SIGPIPE and SIGXFSZ"

# Stopped from outside: the shell has its terminal; in the foreground again,
# the screen comes back whole.
kill -TSTP "$pid"
wait_for 'Stopped'
expect_state "0 1" "while stopped"
shell_works 90 "SIGTSTP"
tmx send-keys -t kiv fg Enter
expect_state "1 0" "after fg"
wait_for '╔══════'
wait_for 'DISK Kiv  ─  the catalogue'
kill -TERM "$pid"
wait_for 'Terminated'  # the shell's word for its foreground job
expect_state "0 1" "after SIGTERM"
echo "signals: all passed"

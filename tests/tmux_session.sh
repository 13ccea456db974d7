# What the terminal tests share: a private tmux server for one test, an empty
# work directory, and waiting for texts on the 80x25 pane before typing.
# Source it after setting `name`; the pane is started by the test ("kiv").
sock="kiv-$name-$$"
# An 8.3 name, so that its DOS name does not depend on what else is in /tmp.
work=$(mktemp -d "${TMPDIR:-/tmp}/kvXXXXXX")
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
wait_gone() { wait_for -n "$1"; }
# Sends keys once the pane shows a text.
answer() {
  wait_for "$1"
  shift
  t send-keys -t kiv "$@"
}
keys() { t send-keys -t kiv "$@"; }
# Sends keys and gives the program a moment to take them.
key() {
  keys "$@"
  sleep 0.2
}

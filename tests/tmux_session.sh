# What the terminal tests share: a private tmux server for one test, an empty
# work directory, and waiting for texts on the 80x25 pane before typing.
# Source it after setting `name`; the pane is started by the test ("kiv").
sock="kiv-$name-$$"
# An 8.3 name, so that its DOS name does not depend on what else is in /tmp.
work=$(mktemp -d "${TMPDIR:-/tmp}/kvXXXXXX")
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM  # a signalled test ends, through the clean-up above

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t kiv; }
fail() {
  echo "FAIL: $1"
  echo "---- screen ----"
  screen
  exit 1
}
# Waits up to thirty seconds for the pane to show (or, with -n, stop showing) a text.
wait_for() {
  want=present
  if [ "$1" = -n ]; then want=absent; shift; fi
  i=0
  while [ $i -lt 300 ]; do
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
# Waits up to thirty seconds for the program run as the pane to end, and the
# session with it: only then are its files closed for others to read.
wait_ended() {
  i=0
  while t has-session -t kiv 2>/dev/null; do
    [ $i -lt 300 ] || fail "the program did not end"
    sleep 0.1
    i=$((i + 1))
  done
}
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
# An empty catalogue made with kivdb ($kivdb): its 27 fields and twelve indexes.
empty_catalogue() {
  "$kivdb" create "$1" diskno disktray disktitle disk_cat disk_sub datemo dateda dateyr \
    volumeid no_files no_dir used avail filename type date time size read hidden system \
    archive labeldate comment1 comment2 header rec_type >/dev/null || fail "kivdb create"
  while read -r index fields; do
    # shellcheck disable=SC2086
    "$kivdb" index "$1" "$index" $fields >/dev/null || fail "kivdb index $index"
  done <<'INDEXES'
Idex1 diskno disktray header
Idex1a diskno disktray rec_type
Idex6 disk_cat header
Idex6a disk_cat rec_type
Idex7 disk_sub header
Idex7a disk_sub rec_type
Idex4 filename rec_type
Idex8 header
Idex2 disktray header
Idex3 disktitle header
Idex5 labeldate header
Idex9 disktray diskno header
INDEXES
}
# Starts the program ($bin) in $work as the pane.
start_program() {
  t -f /dev/null new-session -d -s kiv -x 80 -y 25 "cd '$work' && TERM=xterm-256color exec '$bin'" ||
    { echo "FAIL: cannot start tmux"; exit 1; }
}
# A first start with no catalogue: the cataloguing command creates one, its
# form then waiting at tray $1.
start_cataloguing_afresh() {
  start_program
  answer 'Press any key to continue' x
  answer 'Catalog a Diskette' c
  # No catalogue yet: the error, then the offer to create one.
  answer 'File not found' x
  answer 'Do you wish to create?' y
  answer 'Enter TRAY to start cataloging' "$1" Enter
}
# The cataloguing form answered up to the reading: a new number, the title
# typed as keys ($@), no category, every file, the diskette inserted.
answer_form() {
  answer 'Enter the DISK number' Tab Tab
  answer 'Enter a descriptive TITLE' "$@" Enter
  answer 'Define a CATEGORY' F1
  answer 'Enter FILTER' Enter
  answer 'Insert DISKETTE into Drive A:' Enter
}

#!/bin/sh
# End to end in a real terminal: a catalogue made with kivdb, Label Utilities,
# labels by tray on the Epson profile with the 2-3/4 x 2-3/4 label; the
# printer file holds exactly the label of the golden file.
# Usage: labels_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB GOLDEN_FILE
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$2
golden=$3
sock="kiv-labels-$$"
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

# The catalogue: diskette 1 of tray 2 with its entries among a neighbour's.
mkdir "$work/DATA"
db="$work/DATA/kivdat"
"$kivdb" create "$db" diskno disktray disktitle disk_cat disk_sub datemo dateda dateyr \
  volumeid no_files no_dir used avail filename type date time size read hidden system \
  archive labeldate comment1 comment2 header rec_type >/dev/null || fail "kivdb create"
while read -r name fields; do
  # shellcheck disable=SC2086
  "$kivdb" index "$db" "$name" $fields >/dev/null || fail "kivdb index $name"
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
h() { printf '%s\t%s\tUtilities\tTOOLS\tDISK\t03\t15\t91\tUTILS\t4\t1\t123456\t238592\t\t\t\t\t\t\t\t\t\t12/20/26\tBackup of my tools\t\tH\tD\n' "$1" "$2"; }
e() { printf '%s\t%s\t\t\t\t\t\t\t\t\t\t\t\t%s\t%s\t01/02/91\t\t100\t\t\t\t\t\t\t\t\tR\n' "$1" "$2" "$3" "$4"; }
{
  h 1 2
  e 1 2 ZIP.EXE F
  e 1 12 OTHER.TXT F
  e 1 2 README.TXT F
  e 1 2 UTILS V
  e 11 2 ALSO.TXT F
  e 1 2 DOCS D
  e 1 2 arc.com F
  e 1 2 MAKE.BAT F
  h 1 12
} | "$kivdb" add "$db" >/dev/null || fail "kivdb add"

printf 'D: .\n' >"$work/kivhost.ini"
printf 'D:\\DATA 0 1 0\n' >"$work/kivcf.ini"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 "cd '$work' && TERM=xterm-256color PS1='kiv-test$ ' exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'
t send-keys -t kiv "'$bin'; echo \"exit=\$?\"" Enter
wait_for 'Press any key to continue'
t send-keys -t kiv x
wait_for 'DISK Kiv Main'
wait_for 'Label= 2-3/4 x 2-3/4'
t send-keys -t kiv L
wait_for 'Print Label Menu'
t send-keys -t kiv T
wait_for 'Enter starting tray number'
t send-keys -t kiv 2 Enter
wait_for -n 'Enter starting tray number'
wait_for 'Print Label Menu'
t send-keys -t kiv R
wait_for 'DISK Kiv Main'
t send-keys -t kiv Q
wait_for 'exit=0'

# The printer file in the golden files' notation: a line end is a newline,
# ESC is \e, other control bytes \xHH, a backslash \\.
od -An -v -tx1 "$work/kivprn.prn" | awk '
  BEGIN { hex = "0123456789abcdef" }
  function val(h) { return (index(hex, substr(h, 1, 1)) - 1) * 16 + index(hex, substr(h, 2, 1)) - 1 }
  { for (i = 1; i <= NF; i++) {
      b = val($i)
      if (b == 13) continue
      else if (b == 10) printf "\n"
      else if (b == 27) printf "\\e"
      else if (b == 92) printf "\\\\"
      else if (b >= 32 && b < 127) printf "%c", b
      else printf "\\x%02X", b
  } }
  END { printf "\n" }' >"$work/printed.txt"
cmp -s "$work/printed.txt" "$golden" || {
  diff "$golden" "$work/printed.txt" | head -20
  fail "printer file differs from $(basename "$golden")"
}
echo PASS

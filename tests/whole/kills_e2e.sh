#!/bin/bash
# Kills at any moment, on real files: SIGTERM, SIGHUP or SIGKILL at a random
# point of the program's detail cataloguing (in a real terminal), of "Create
# New Index file" and of "Rebuild Data file", and SIGINT, SIGTERM, SIGHUP or
# SIGKILL at a random point of a kivcat batch. With no repair step, the
# catalogue must pass the engine's check as the next start finds it and hold
# every diskette whose completion was shown (or that kivcat printed), with
# all its entries, and any other diskette whole or not at all. A kivcat
# stopped by a signal it catches ends with 128 + the signal's number. Each
# kill falls within the step's work (timed alone beforehand, from the last
# key to the text that ends it) in most rounds and just after it in some;
# the summary says how many were killed while working.
# Usage: kills_e2e.sh DISKKIV KIVDB [ROUNDS] [FILES]
# A failing round keeps its directory, screen and key log under $KIV_KEEP
# (default /tmp/kiv-kills-failed).
set -u
bin=$(readlink -f "$1")
kivdb=$(readlink -f "$2")
kivcat=$(dirname "$kivdb")/kivcat
rounds=${3:-2}
files=${4:-1500}
keep=${KIV_KEEP:-/tmp/kiv-kills-failed}
sock="kiv-kills-$$"
root=$(mktemp -d /tmp/kivXXXXX)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$root"' EXIT
trap 'exit 1' INT TERM

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t kiv; }
keylog=""
round_dir=""
fail() {
  echo "FAIL: $1"
  mkdir -p "$keep"
  local dest="$keep/$(basename "$round_dir")"
  rm -rf "$dest"
  cp -r "$round_dir" "$dest" 2>/dev/null
  screen > "$dest/screen.txt" 2>/dev/null
  printf '%s\n' "$keylog" > "$dest/keys.txt"
  echo "kept in $dest"
  screen
  exit 1
}
wait_for() {
  for _ in $(seq 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "waited for '$1'"
}
key() {
  keylog="$keylog $*"
  t send-keys -t kiv "$@"
}
. "$(dirname "$0")/../program_steps.sh"
start() {
  rm -f "$round_dir/pid"
  t send-keys -t kiv "clear; cd '$round_dir' && sh -c 'echo \$\$ > pid; exec \"$bin\"'; echo \"exit=\$?\"" Enter
  wait_for 'Press any key to continue'
  key x
  wait_for 'DISK Kiv Main'
}
quit() {
  key Q
  wait_for 'exit=0'
}
# One diskette catalogued in detail from the form on; the fixture drive A:.
catalogue_one() {
  detail_reading
  wait_for 'COMMENTS'
  key n
}
open_catalogue_form() {
  key C
  if [ "${1:-}" = new ]; then
    wait_for 'File not found'
    key x
    wait_for 'does not exist'
    key y
  fi
  wait_for 'Enter TRAY'
  key 1 Enter
}
# Every diskette numbered 1..$1 of tray 1: its header and all its entries.
check_diskettes() {
  local n=$1 d
  for ((d = 1; d <= n; d++)); do
    "$kivdb" find "$round_dir/KIVDAT" Idex1 "$d" 1 H >/dev/null 2>&1 || fail "diskette $d lost"
    local entries
    entries=$("$kivdb" find "$round_dir/KIVDAT" Idex1a "$d" 1 R 2>/dev/null | wc -l)
    [ "$entries" -eq "$files" ] || fail "diskette $d holds $entries of $files entries"
  done
}
# Diskette $1 of tray 1, whose completion was not seen: whole or not there.
whole_or_absent() {
  local header=0 entries
  "$kivdb" find "$round_dir/KIVDAT" Idex1 "$1" 1 H >/dev/null 2>&1 && header=1
  # A find without an exact key prints the closest record: none here.
  entries=$("$kivdb" find "$round_dir/KIVDAT" Idex1a "$1" 1 R 2>/dev/null) && entries=$(wc -l <<< "$entries") || entries=0
  [ "$header:$entries" = "0:0" ] || [ "$header:$entries" = "1:$files" ] ||
    fail "diskette $1 is half there: $header header, $entries entries"
}
check_catalogue() {
  "$kivdb" check "$round_dir/KIVDAT" > "$round_dir/check.txt" 2>&1 || fail "check: $(cat "$round_dir/check.txt")"
}
pid_of_round() {
  for _ in $(seq 100); do [ -s "$round_dir/pid" ] && break; sleep 0.05; done
  cat "$round_dir/pid"
}
last_screen=""
kill_after() {
  local pid
  pid=$(pid_of_round)
  sleep "$1"
  last_screen=$(screen)
  kill "-$2" "$pid" 2>/dev/null
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if [ "$2" = KILL ]; then
    # Nothing gave the terminal back: a new one for the next start.
    t respawn-pane -k -t kiv "$shell_command"
    wait_for 'kiv-kills$'
  else
    wait_for 'exit='
  fi
}
random_delay() { awk -v max="$1" -v r="$RANDOM" 'BEGIN { printf "%.3f", max * r / 32767 }'; }
# Milliseconds from now until the screen shows $1, looked at closely, so
# that the time is the work's and not the looking's.
ms_until() {
  local s0 i
  s0=$(date +%s%N)
  for ((i = 0; i < 3000; i++)); do
    screen | grep -qF -- "$1" && { echo $(( ($(date +%s%N) - s0) / 1000000 )); return 0; }
    sleep 0.005
  done
  fail "waited for '$1'"
}
# A delay inside the work (its first nine tenths, as the work's own time
# varies) for seven rounds in eight, else just past its end.
kill_delay() {
  awk -v ms="$1" -v r="$RANDOM" -v after=$((RANDOM % 8 == 0)) \
    'BEGIN { f = r / 32767; printf "%.3f", ms / 1000 * (after ? 1.05 + 0.25 * f : 0.9 * f) }'
}
verify() {
  local done=$2
  check_catalogue
  check_diskettes "$done"
}

mkdir -p "$root/A"
for ((i = 1; i <= files; i++)); do echo "$i" > "$root/A/F$i.TXT"; done
shell_command="TERM=xterm-256color LANG=C.UTF-8 PS1='kiv-kills$ ' exec sh"
t -f /dev/null new-session -d -s kiv -x 80 -y 25 "$shell_command" || { echo "FAIL: no tmux"; exit 1; }
t set-option -t kiv status off >/dev/null
wait_for 'kiv-kills$'

# A base of two complete diskettes and a larger catalogue beside them (tray
# 3, from kivcat), and how long the work alone of each long step takes here:
# from the last key to the text that says it is done.
round_dir=$root/base
mkdir -p "$round_dir"
printf 'A: %s\n' "$root/A" > "$round_dir/kivhost.ini"
filler=()
for m in 1 2 3 4 5 6 7 8 9 10; do
  mkdir -p "$root/B$m"
  for ((i = 1; i <= files; i++)); do echo "$m $i" > "$root/B$m/H$i.TXT"; done
  filler+=("$root/B$m")
done
start
open_catalogue_form new
catalogue_one
detail_time=$(ms_until 'COMPLETE ...')
key x
catalogue_one
wait_for 'COMPLETE ...'
key x
key Escape
wait_for 'DISK Kiv Main'
quit
"$kivcat" --data "$round_dir" --tray 3 --detail "${filler[@]}" > /dev/null 2>&1 || fail "kivcat did not fill the base"
start
key D
wait_for 'Database Utilities Kiv'
key C
index_time=$(ms_until 'ALL DONE!')
key x
key b
wait_for '<Y>es/<N>o'
key y
rebuild_time=$(ms_until 'ALL DONE!')
key x
key R
wait_for 'DISK Kiv Main'
quit
check_catalogue
check_diskettes 2
echo "base: $files entries a diskette, $(( 2 + ${#filler[@]} )) diskettes; work alone: detail ${detail_time} ms," \
  "index ${index_time} ms, rebuild ${rebuild_time} ms"

declare -A passed finished
for ((r = 1; r <= rounds; r++)); do
  for sig in TERM HUP KILL; do
    # Detail cataloguing of a third diskette, killed part way.
    round_dir=$root/detail-$sig-$r
    keylog=""
    mkdir -p "$round_dir" && cp "$root/base/"{kivhost.ini,KIVDAT.DB,KIVDAT.IDX} "$round_dir/"
    start
    open_catalogue_form
    # Chosen before the keys, so that nothing after the last one delays the kill.
    delay=$(kill_delay "$detail_time")
    catalogue_one
    kill_after "$delay" "$sig"
    done=2
    echo "$last_screen" | grep -qF 'COMPLETE ...' && done=3
    [ "$done" = 3 ] && finished[detail-$sig]=$(( ${finished[detail-$sig]:-0} + 1 ))
    verify "$sig" "$done"
    [ "$done" = 3 ] || whole_or_absent 3
    passed[detail-$sig]=$(( ${passed[detail-$sig]:-0} + 1 ))

    for step in index rebuild; do
      round_dir=$root/$step-$sig-$r
      keylog=""
      mkdir -p "$round_dir" && cp "$root/base/"{kivhost.ini,KIVDAT.DB,KIVDAT.IDX} "$round_dir/"
      start
      key D
      wait_for 'Database Utilities Kiv'
      if [ "$step" = index ]; then
        delay=$(kill_delay "$index_time")
        key C
      else
        key b
        wait_for '<Y>es/<N>o'
        delay=$(kill_delay "$rebuild_time")
        key y
      fi
      kill_after "$delay" "$sig"
      echo "$last_screen" | grep -qF 'ALL DONE!' && finished[$step-$sig]=$(( ${finished[$step-$sig]:-0} + 1 ))
      verify "$sig" 2
      passed[$step-$sig]=$(( ${passed[$step-$sig]:-0} + 1 ))
    done
    echo "round $r SIG$sig: detail, index, rebuild ok"
    rm -rf "$root"/detail-"$sig"-"$r" "$root"/index-"$sig"-"$r" "$root"/rebuild-"$sig"-"$r"
  done
done
# kivcat over five media, stopped at a random moment.
media=()
for m in 1 2 3 4 5; do
  mkdir -p "$root/M$m"
  for ((i = 1; i <= 300; i++)); do echo "$m $i" > "$root/M$m/G$i.TXT"; done
  media+=("$root/M$m")
done
round_dir=$root/kivcat-time
# Timed on the base the rounds start from: an empty catalogue takes less.
mkdir -p "$round_dir" && cp "$root/base/"{KIVDAT.DB,KIVDAT.IDX} "$round_dir/"
s0=$(date +%s%N)
"$kivcat" --data "$round_dir" --tray 2 --detail "${media[@]}" > /dev/null 2>&1 || fail "kivcat did not run"
kivcat_time=$(( ($(date +%s%N) - s0) / 1000000 ))
echo "kivcat: 5 media of 300 entries in ${kivcat_time} ms"
declare -A status_of=([INT]=130 [TERM]=143 [HUP]=129)
for ((r = 1; r <= rounds; r++)); do
  for sig in INT TERM HUP KILL; do
    round_dir=$root/kivcat-$sig-$r
    keylog="kivcat $sig"
    mkdir -p "$round_dir" && cp "$root/base/"{KIVDAT.DB,KIVDAT.IDX} "$round_dir/"
    delay=$(kill_delay "$kivcat_time")
    "$kivcat" --data "$round_dir" --tray 2 --detail "${media[@]}" > "$round_dir/out.txt" 2> "$round_dir/err.txt" &
    pid=$!
    sleep "$delay"
    kill "-$sig" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rc=$?
    if [ "$rc" -ne 0 ] && [ "$sig" != KILL ] && [ "$rc" -ne "${status_of[$sig]}" ]; then
      fail "kivcat stopped by SIG$sig gave $rc: $(cat "$round_dir/err.txt")"
    fi
    check_catalogue
    check_diskettes 2
    for d in 1 2 3 4 5; do
      # A find without an exact key prints the closest record: none here.
      entries=$("$kivdb" find "$round_dir/KIVDAT" Idex1a "$d" 2 R 2>/dev/null) && entries=$(wc -l <<< "$entries") || entries=0
      header=0
      "$kivdb" find "$round_dir/KIVDAT" Idex1 "$d" 2 H >/dev/null 2>&1 && header=1
      if grep -q "diskette $d of tray 2" "$round_dir/err.txt"; then
        [ "$header" = 1 ] && [ "$entries" -eq 300 ] || fail "kivcat's diskette $d holds $header header, $entries entries"
      fi
      [ "$header:$entries" = "0:0" ] || [ "$header:$entries" = "1:300" ] ||
        fail "diskette $d of tray 2 is half there: $header header, $entries entries"
    done
    passed[kivcat-$sig]=$(( ${passed[kivcat-$sig]:-0} + 1 ))
    [ "$rc" -eq 0 ] && finished[kivcat-$sig]=$(( ${finished[kivcat-$sig]:-0} + 1 ))
    rm -rf "$round_dir"
  done
  echo "round $r kivcat: INT, TERM, HUP, KILL ok"
done

total=0 working=0 program=0 batch=0
for k in "${!passed[@]}"; do
  w=$(( ${passed[$k]} - ${finished[$k]:-0} ))
  echo "  $k: ${passed[$k]} rounds passed ($w killed while working)"
done | sort
for k in "${!passed[@]}"; do
  total=$(( total + ${passed[$k]} )) working=$(( working + ${passed[$k]} - ${finished[$k]:-0} ))
  case $k in kivcat-*) batch=$(( batch + ${passed[$k]} )) ;; *) program=$(( program + ${passed[$k]} )) ;; esac
done
echo "kills: $total rounds passed ($program of the program, $batch of kivcat), $working killed while working"
echo "kills: ok"

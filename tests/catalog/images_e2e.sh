#!/bin/sh
# End to end in a real terminal: tmux at 80x25 catalogues three diskette
# images in a row from a stack in A:, each Enter at the insert prompt putting
# the next one in; after the last the drive is empty. With "zip" the three
# are one ZIP file in the drive.
# Usage: images_e2e.sh PATH_TO_DISKKIV PATH_TO_KIVDB [zip]
set -u
packed=${3:-}
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivdb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=images$packed
. "$(dirname "$0")/../tmux_session.sh"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null

mkdir -p "$work/stack"
for n in 1 2 3; do
  mkfs.fat -C -F 12 -n "STACK$n" "$work/stack/disk$n.img" 360 >/dev/null || { echo "FAIL: mkfs.fat"; exit 1; }
  printf 'file %s\r\n' "$n" > "$work/f$n.txt"
  mcopy -i "$work/stack/disk$n.img" "$work/f$n.txt" ::/ || { echo "FAIL: mcopy"; exit 1; }
done
printf 'A: stack/*.img\n' > "$work/kivhost.ini"
if [ "$packed" = zip ]; then
  (cd "$work/stack" && zip -q -m set.zip disk3.img disk1.img disk2.img) || { echo "FAIL: zip"; exit 1; }
  printf 'A: stack/set.zip\n' > "$work/kivhost.ini"
fi

start_cataloguing_afresh 2
for n in 1 2 3; do
  answer 'Enter the DISK number' F1
  answer 'Enter FILTER' Enter
  wait_for 'Insert DISKETTE into Drive A:'
  screen | grep -F 'Insert DISKETTE into Drive A:' | grep -qF "disk$n.img" || fail "prompt does not name disk$n.img"
  t send-keys -t kiv Enter
  wait_for "Volume Label:STACK$n"
  wait_for 'Is this acceptable?'
  screen | grep -F 'Is this acceptable?' | grep -qF "disk$n.img" || fail "question does not name disk$n.img"
  t send-keys -t kiv y
  answer '<N>o Label' n
  answer 'ADD this to DATABASE?' y
  answer '<S>UMMARY or <D>ETAIL' s
  answer 'has been COMPLETED' x
done
# The stack is used up: the drive is empty.
answer 'Enter the DISK number' F1
answer 'Enter FILTER' Enter
wait_for '(no image)'
t send-keys -t kiv Enter
wait_for 'Drive not ready'
# Ignored, every reading of the empty drive fails until the question comes.
i=0
while ! screen | grep -qF 'Is this acceptable?'; do
  [ $i -lt 100 ] || fail "the empty drive's errors do not end"
  t send-keys -t kiv i
  sleep 0.3
  i=$((i + 1))
done
screen | grep -qF 'Volume Label:NO LABEL' || fail "an empty drive shows a label"
t send-keys -t kiv n
sleep 0.3
answer 'Enter the DISK number' Escape
answer 'DISK Kiv Main' q
wait_ended

cd "$work" || exit 1
"$kivdb" check KIVDAT > check.out || { cat check.out; echo "FAIL: catalogue check"; exit 1; }
for n in 1 2 3; do
  "$kivdb" find KIVDAT Idex1 "$n" 2 H > header.out || { echo "FAIL: no header for $n/2"; exit 1; }
  grep -qF "STACK$n" header.out || { cat header.out; echo "FAIL: diskette $n is not STACK$n"; exit 1; }
done
echo PASS

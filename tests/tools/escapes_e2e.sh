#!/bin/sh
# Control bytes from the catalogue and from media reach a terminal escaped
# (\x1b), never raw: a title made of escape sequences that would retitle the
# window and clear the screen, and a medium whose name holds ESC c (a reset).
# Written to a file, the same listing keeps its exact bytes.
# Usage: escapes_e2e.sh PATH_TO_KIVDB PATH_TO_KIVCAT
set -u
kivdb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kivcat=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=escapes
. "$(dirname "$0")/../tmux_session.sh"
cd "$work" || exit 1

"$kivdb" create t title note >/dev/null || fail "kivdb create"
printf 'a\033]2;owned\007\033[2Jb\tplain\n' | "$kivdb" add t || fail "kivdb add"
mkdir -p "media/x$(printf '\033c')y" && printf 'hi\n' > "media/x$(printf '\033c')y/README.TXT"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 "cd '$work' && TERM=xterm-256color sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
keys "'$kivdb' list t; echo LIST-\"DONE\"" Enter
wait_for 'LIST-DONE'
screen | grep -qF 'a\x1b]2;owned\x07\x1b[2Jb' || fail "kivdb list showed the title unescaped"
"$kivcat" add --data cat --tray 1 --detail media/* 2>/dev/null || fail "kivcat add"
# Again: the medium is left alone, and the message names it and its title.
keys "clear; '$kivcat' add --data cat --tray 1 --detail media/*; echo ADD-\"DONE\"" Enter
wait_for 'ADD-DONE'
screen | grep -qF 'media/x\x1bcy: already diskette 1 of tray 1 as "x\x1bcy"' ||
  fail "kivcat showed the medium's name unescaped"
keys "'$kivcat' find --data cat readme; echo FIND-\"DONE\"" Enter
wait_for 'FIND-DONE'
screen | grep -qF 'x\x1bcy' || fail "kivcat find showed the title unescaped"

# To a file: the bytes as stored.
"$kivdb" list t > list.out || fail "kivdb list to a file"
printf 'a\033]2;owned\007\033[2Jb\tplain\n' | cmp -s - list.out || fail "kivdb list to a file changed the bytes"
echo "escapes: ok"

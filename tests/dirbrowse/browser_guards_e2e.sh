#!/bin/sh
# End to end in a real terminal, as a user meets the browser's edges: the
# last page of a long listing, the catalogue's and the settings' own files
# refused, a refused destination typed anew, program arguments in their own
# letter case, and the terminal's modes put back after a child that changed
# them and at the end.
# Usage: browser_guards_e2e.sh PATH_TO_DISKKIV
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=guards
. "$(dirname "$0")/../tmux_session.sh"

# Mouse reporting, application cursor keys and keypad, as tmux sees them.
modes() { t display -p -t kiv '#{mouse_any_flag}#{mouse_standard_flag}#{keypad_cursor_flag}#{keypad_flag}'; }

mkdir -p "$work/floppy/bin"
for n in 01 02 03 04 05 06 07 08 09 10 11 12 13; do echo "$n" > "$work/floppy/file$n.txt"; done
printf '#!/bin/sh\nprintf "[%%s]" "$@" > "$0.out"\n' > "$work/floppy/bin/args"
# A child that leaves the terminal reporting the mouse, in application mode.
printf '#!/bin/sh\nprintf "\\033[?1000h\\033[?1h\\033="\n' > "$work/floppy/bin/modes"
chmod +x "$work/floppy/bin/args" "$work/floppy/bin/modes"
printf 'A: %s/floppy\nD: %s\n' "$work" "$work" > "$work/kivhost.ini"

t -f /dev/null new-session -d -s kiv -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color PS1='kiv-test\$ ' COMSPEC=/bin/sh exec sh" ||
  { echo "FAIL: cannot start tmux"; exit 1; }
wait_for 'kiv-test$'
keys "'$bin'; echo \"exit=\$?\"" Enter
answer 'Press any key to continue' x
answer 'Catalog a Diskette' c
answer 'File not found' x
answer 'Do you wish to create?' y
answer 'Enter TRAY to start cataloging' 7 Enter

# Opens the browser over a filter, sorted by name.
browse() {
  answer 'Enter the DISK number' C-p
  answer 'Enter FILTER' DC "$1" Enter
  answer 'Sort Selection' Enter
  wait_for 'Sorted by Filename'
}
refused() {
  wait_for "DISK Kiv's own file (catalog or settings) is left alone"
  keys x
  wait_gone "DISK Kiv's own file"
}

# The last page of fourteen entries shows its two and blank rows, nothing
# of the first page.
browse 'A:\*.*'
keys Down Down Down Down Down Down Down Down Down Down Down Down
wait_for 'FILE13   TXT'
for n in 01 02 03 04 05 06 07 08 09 10 11; do
  screen | grep -qF "FILE$n   TXT" && fail "FILE$n of an earlier page is still shown"
done

# A program gets its arguments as typed; a child's terminal modes do not
# outlive it.
keys Home Enter
wait_for 'Sorted by Filename'
keys Down Down F10
answer 'Command line arguments' 'one Two' Enter
answer 'Press any key ...' x
wait_for 'Sorted by Filename'
[ "$(cat "$work/floppy/bin/args.out" 2>/dev/null)" = '[one][Two]' ] ||
  fail "arguments reached the child as '$(cat "$work/floppy/bin/args.out" 2>/dev/null)'"
keys Down F10
answer 'Command line arguments' Enter
answer 'Press any key ...' x
wait_for 'Sorted by Filename'
[ "$(modes)" = 0000 ] || fail "terminal modes after the child: $(modes)"
# The same for a shell in which the user changes them.
keys F8
wait_for "Type 'EXIT' to return"
keys "printf '\\033[?1000h\\033[?1h\\033='; exit" Enter
wait_for 'Sorted by Filename'
[ "$(modes)" = 0000 ] || fail "terminal modes after the shell: $(modes)"
keys Escape

# The catalogue's files, whatever drive they are reached by, and the
# settings file are neither deleted, moved nor copied.
browse 'D:\KIVDAT.*'
keys F1
refused
keys F3
refused
keys Down F2
refused
keys Escape
browse 'D:\KIVCF.INI'
keys F1
refused
keys Escape
[ -f "$work/KIVDAT.DB" ] && [ -f "$work/KIVDAT.IDX" ] && [ -f "$work/kivcf.ini" ] || fail "an own file is gone"

# Nor written over; the destination asked for anew shows only what is typed.
browse 'D:\KIVHOST.INI'
keys F2
answer "Enter 'DESTINATION" 'D:\KIVDAT.DB' Enter
refused
wait_for "Enter 'DESTINATION"
keys 'D:\X.INI'
wait_for 'DESTINATION path> [D:\X.INI____'
keys Enter
answer 'Is TO correct?' y
wait_gone 'COPY FILE'
cmp -s "$work/X.INI" "$work/kivhost.ini" || fail "the copy to D:\\X.INI"
[ "$(wc -c < "$work/KIVDAT.DB")" -gt 0 ] || fail "the data file was written over"
keys Escape

answer 'Enter the DISK number' Escape
wait_for 'DISK Kiv Main'
# Modes changed behind the program's back (a background job writing to the
# terminal, say) are put back when it ends.
printf '\033[?1000h\033[?1h\033=' > "$(t display -p -t kiv '#{pane_tty}')"
[ "$(modes)" = 1111 ] || fail "the modes could not be set from outside: $(modes)"
keys q
wait_for 'exit=0'
[ "$(modes)" = 0000 ] || fail "terminal modes at the end: $(modes)"
echo PASS

#!/usr/bin/env bash
# Every program as other Unix tools behave: --version, refused options and
# arguments, output that cannot be written (a full disk is /dev/full), and
# kivcat's commands with --data before or after them.
# Usage: conventions.sh BIN_DIR TOOLS_DIR VERSION
set -u
diskkiv=$1/diskkiv
tools=$2
version=$3
kivcat=$tools/kivcat kivdb=$tools/kivdb kivprint=$tools/kivprint keyprobe=$tools/keyprobe
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
cd "$tmp" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run WANT_RC CMD...: stdout in out, stderr in err.
run() {
  local want=$1; shift
  "$@" >out 2>err
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "$* gave $rc, not $want: $(cat err)"
}
run_full() {
  "$@" >/dev/full 2>err
  local rc=$?
  [ "$rc" -eq 2 ] || fail "$* to a full disk gave $rc, not 2"
  grep -q "No space left on device" err || fail "$* to a full disk: no cause given: $(cat err)"
}

# A small catalogue to read.
mkdir -p media/d1 && printf 'hi\n' > media/d1/README.TXT
"$kivcat" --data cat --tray 1 --detail media/d1 2>/dev/null || fail "cannot make the fixture catalogue"

# program, the path, and an argument line it takes one argument too many with.
while read -r prog extra; do
  bin=${!prog}
  run 0 "$bin" --version
  [ "$(cat out)" = "$prog (DISK Kiv) $version" ] || fail "$prog --version: $(cat out)"
  [ -s err ] && fail "$prog --version wrote to standard error"
  run_full "$bin" --version
  run_full "$bin" --help
  run 2 "$bin" --bogus
  [ "$(cat err)" = "$prog: unknown option --bogus
Try '$prog --help'." ] || fail "$prog --bogus: $(cat err)"
  # shellcheck disable=SC2086
  run 2 "$bin" $extra
  [ "$(wc -l <err)" -eq 2 ] && grep -q "^Try '$prog" err || fail "$prog $extra: $(cat err)"
  [ -s out ] && fail "$prog $extra wrote to standard output"
done <<'TABLE'
diskkiv extra
keyprobe extra
kivdb dump cat/KIVDAT extra
kivprint a.prn b.prn
kivcat disks --data cat extra
TABLE

# Every command that writes a listing or a file to standard output.
printf 'x\n' > job.prn
while read -r prog args; do
  # shellcheck disable=SC2086
  run_full "${!prog}" $args
done <<'TABLE'
kivdb dump cat/KIVDAT
kivdb list cat/KIVDAT
kivdb list cat/KIVDAT Idex4
kivdb find cat/KIVDAT Idex4 README.TXT R
kivdb check cat/KIVDAT
kivdb indexes cat/KIVDAT
kivcat find --data cat readme
kivcat disks --data cat
kivcat export --data cat --format csv -o -
kivcat export --data cat --format json -o -
kivprint job.prn
TABLE

# kivcat's commands: --data before or after the name; a mistyped command is
# refused and catalogues nothing; the old form (an option first) still adds.
run 0 "$kivcat" --data cat find readme
grep -q 'README.TXT' out || fail "--data before find: $(cat out)"
run 0 "$kivcat" find readme --data cat
grep -q 'README.TXT' out || fail "--data after find"
run 0 "$kivcat" --data cat disks --tsv
[ "$(wc -l <out)" -eq 1 ] || fail "--data before disks: $(cat out)"
run 2 "$kivcat" --data cat fnid readme
run 2 "$kivcat" fnid readme
grep -q "unknown command 'fnid'" err || fail "a mistyped command: $(cat err)"
run 2 "$kivcat" media/d1
[ -e KIVDAT.DB ] && fail "a mistyped command made a catalogue"
mkdir -p media/d2 && printf 'x\n' > media/d2/GAME.EXE
run 0 "$kivcat" add --data cat --tray 1 media/d2
grep -q '^media/d2: diskette 2 of tray 1' err || fail "add: $(cat err)"
run 0 "$kivcat" --data cat add --tray 2 media/d2
run 0 "$kivcat" --tray 3 --data cat media/d2
run 0 "$kivcat" --data cat disks --tsv
[ "$(wc -l <out)" -eq 4 ] || fail "not four diskettes after three adds: $(cat out)"
run 0 "$kivcat" add --help
grep -q '^usage: kivcat add' out || fail "kivcat add --help"

# Text from the command line: the locale's UTF-8 into code page 437 and back
# out as UTF-8; a character the code page lacks is refused, nothing stored.
export LC_ALL=C.UTF-8
mkdir -p media/d3 && printf 'x\n' > media/d3/CAFE.TXT
run 0 "$kivcat" add --data cat --tray 5 --subject 'Sub é' --category 'Çà' media/d3
run 0 "$kivcat" disks --data cat --tray 5 --tsv
[ "$(cut -f4,5 out)" = "$(printf 'Çà\tSub é')" ] || fail "category and subject read back as: $(cat out)"
run 0 "$kivdb" dump cat/KIVDAT
grep -q "$(printf '\t\200\205\tSub \202\t')" out || fail "not stored in code page 437: $(grep 'Sub' out | od -c | head -3)"
run 2 "$kivcat" add --data cat --tray 5 --subject 'snow ☃' media/d3
grep -q "'☃' has no form in the catalogue's code page 437" err || fail "☃ refused as: $(cat err)"
run 2 "$kivcat" add --data cat --tray 5 --subject "$(printf 'bad \377')" media/d3
grep -q 'byte \\xff is no character' err || fail "a stray byte refused as: $(cat err)"
# Fifteen characters fit, whatever their UTF-8 length.
run 0 "$kivcat" add --data cat --tray 6 --subject 'ééééééééééééééé' media/d3
run 2 "$kivcat" add --data cat --tray 6 --subject 'éééééééééééééééé' media/d3
run 1 "$kivcat" find --data cat 'Ç'
run 0 "$kivcat" disks --data cat --tray 5
grep -q 'Çà' out || fail "disks shows $(cat out)"

[ "$failures" -eq 0 ] || exit 1
echo "conventions: ok"

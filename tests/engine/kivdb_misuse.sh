#!/usr/bin/env bash
# kivdb as several programs at once, killed in the middle, fed hostile lines.
set -u
kivdb="$1"
dir=$(mktemp -d)
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
db="$dir/cat"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

records() { "$kivdb" list "$db" | wc -l; }
check_ok() {  # check_ok NAME
  local out
  out=$("$kivdb" check "$db" 2>&1) || fail "$1: check: $out"
}
lines() {  # lines FROM TO: tab-separated records
  local i
  for ((i = $1; i <= $2; i++)); do printf 'disk%d\t%d\tnote %d\n' "$i" $((i % 9)) "$i"; done
}

"$kivdb" create "$db" name tray note || exit 1
"$kivdb" index "$db" ByName name || exit 1
"$kivdb" index "$db" ByTray tray name || exit 1

# ---- Two writers: whichever comes second is refused at once, and nothing
# reported added is lost, however their starts fall.
lines 1 20000 > "$dir/big.txt"
lines 50001 50010 > "$dir/small.txt"
refused_says() {  # refused_says FILE: the refusal names the holder
  grep -q "another program (process [0-9]*) has the database open" "$1"
}
for round in 1 2 3; do
  before=$(records)
  "$kivdb" add "$db" < "$dir/big.txt" 2> "$dir/first.err" &
  first=$!
  sleep 0.05
  "$kivdb" add "$db" < "$dir/small.txt" 2> "$dir/second.err"
  second=$?
  wait "$first"
  first_status=$?
  expected=$before
  for writer in "first $first_status 20000" "second $second 10"; do
    read -r which status added <<<"$writer"
    if [ "$status" = 0 ]; then
      expected=$((expected + added))
    else
      refused_says "$dir/$which.err" || fail "writers $round: $which writer: $(cat "$dir/$which.err")"
    fi
  done
  [ "$first_status" = 0 ] || [ "$second" = 0 ] || fail "writers $round: both were refused"
  [ "$(records)" = "$expected" ] || fail "writers $round: $(records) records, wanted $expected"
  check_ok "writers $round"
done
# The first holds the database while it waits for more lines, so the
# second surely comes while it is open.
mkfifo "$dir/feed"
before=$(records)
"$kivdb" add "$db" < "$dir/feed" 2> "$dir/first.err" &
first=$!
exec 3> "$dir/feed"
# More than a pipe holds: this returns once the writer reads, the database
# open, so that no probe below can come before it.
head -n 10000 "$dir/big.txt" >&3
held=no
for _ in $(seq 300); do
  if ! "$kivdb" indexes "$db" > /dev/null 2> "$dir/probe.err"; then
    refused_says "$dir/probe.err" && { held=yes; break; }
  fi
  sleep 0.1
done
[ "$held" = yes ] || fail "writers held: the first never held the database: $(cat "$dir/probe.err")"
"$kivdb" add "$db" < "$dir/small.txt" 2> "$dir/second.err" && fail "writers held: the second was let in"
refused_says "$dir/second.err" || fail "writers held: refusal says: $(cat "$dir/second.err")"
exec 3>&-
wait "$first" || fail "writers held: first writer: $(cat "$dir/first.err")"
[ "$(records)" = $((before + 10000)) ] || fail "writers held: $(records) records, wanted $((before + 10000))"
check_ok "writers held"

# ---- A reader beside a writer: whichever comes second is refused, or each
# ran wholly before or after the other.
before=$(records)
"$kivdb" add "$db" < "$dir/big.txt" 2> "$dir/writer.err" &
writer=$!
sleep 0.05
"$kivdb" list "$db" > /dev/null 2> "$dir/reader.err"
reader=$?
"$kivdb" check "$db" > /dev/null 2>> "$dir/reader.err"
checker=$?
expected=$((before + 20000))
wait "$writer" || { refused_says "$dir/writer.err" || fail "reader: the writer: $(cat "$dir/writer.err")"; expected=$before; }
[ "$(records)" = "$expected" ] || fail "reader: $(records) records, wanted $expected"
for status in "$reader" "$checker"; do
  [ "$status" = 0 ] || grep -q "another program (process [0-9]*) has the database open" "$dir/reader.err" ||
    fail "reader: status $status: $(cat "$dir/reader.err")"
done
check_ok reader

# ---- Read-only files: the reading commands work and change no byte.
cp "$dir/CAT.DB" "$dir/keep.db"; cp "$dir/CAT.IDX" "$dir/keep.idx"
chmod a-w "$dir/CAT.DB" "$dir/CAT.IDX"
for command in "list $db" "list $db ByName" "find $db ByName disk7" "dump $db" "check $db" "indexes $db"; do
  # shellcheck disable=SC2086
  "$kivdb" $command > /dev/null 2> "$dir/ro.err" || fail "read-only $command: $(cat "$dir/ro.err")"
done
printf 'x\t1\t\n' | "$kivdb" add "$db" 2> "$dir/ro.err" && fail "read-only add succeeded"
grep -q "read-only" "$dir/ro.err" || fail "read-only add says: $(cat "$dir/ro.err")"
cmp -s "$dir/CAT.DB" "$dir/keep.db" && cmp -s "$dir/CAT.IDX" "$dir/keep.idx" || fail "read-only: files changed"
chmod u+w "$dir/CAT.DB" "$dir/CAT.IDX"

# ---- Hostile lines for add: refused with the line number, nothing of the line written.
count=$(records)
bad_line() {  # bad_line NAME TEXT_IN_STDERR: stdin is the input
  "$kivdb" add "$db" 2> "$dir/add.err"
  local status=$?
  [ "$status" = 2 ] || fail "$1: status $status"
  grep -qF "$2" "$dir/add.err" || fail "$1: says: $(cat "$dir/add.err")"
}
printf 'ok1\t1\t\nnul\0cut\t1\t\n' | bad_line nul "line 2: a NUL byte"
printf 'ok2\t1\t\ntoo\tmany\tvalues\there\n' | bad_line too_many "line 2: 4 values for 3 fields"
printf 'ok3\t1\t\nshort\t1\n' | bad_line too_few "line 2: 2 values for 3 fields"
{ printf 'ok4\t1\t'; head -c 40000 /dev/zero | tr '\0' 'x'; printf '\n'; } | bad_line too_big "line 1: the record takes 40007 bytes"
{ head -c 481 /dev/zero | tr '\0' 'k'; printf '\t1\t\n'; } | bad_line long_key "line 1: Key is too long for buffer size ..: the key for index ByTray takes 485 bytes; at most 484 fit"
[ "$(records)" = $((count + 3)) ] || fail "bad lines: $(records) records, wanted $((count + 3))"
"$kivdb" find "$db" ByName nul > /dev/null 2>&1 && fail "nul: a cut value was stored"
check_ok "bad lines"

# ---- Causes from the host.
"$kivdb" list "$dir/no/such/dir/cat" 2> "$dir/cause.err"
grep -qF "$dir/no" "$dir/cause.err" || fail "missing directory says: $(cat "$dir/cause.err")"
"$kivdb" --help | grep -q "^Locking: " || fail "help says nothing of locks"

# ---- Reindex killed at random moments, by kill -9 and by Ctrl-C: every definition stays.
rm "$dir/CAT.DB" "$dir/CAT.IDX"
"$kivdb" create "$db" name tray note && "$kivdb" index "$db" ByName name &&
  "$kivdb" index "$db" ByTray tray name && "$kivdb" index "$db" ByNote note name &&
  head -n 10000 "$dir/big.txt" | "$kivdb" add "$db" || fail "a catalogue for reindex"
wanted=$("$kivdb" indexes "$db")
# The kills fall anywhere within the time one whole reindex takes here.
start=$(date +%s%N)
"$kivdb" reindex "$db" || fail "a first reindex"
span_us=$((($(date +%s%N) - start) / 1000 + 1))
for round in $(seq 1 50); do
  signal=KILL
  [ $((round % 2)) = 0 ] && signal=INT
  delay_us=$(((RANDOM * 32768 + RANDOM) % span_us))
  "$kivdb" reindex "$db" 2> /dev/null &
  pid=$!
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill "-$signal" "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  got=$("$kivdb" indexes "$db" 2>&1)
  [ "$got" = "$wanted" ] || { fail "reindex $round ($signal): indexes now: $got"; break; }
  "$kivdb" check "$db" > "$dir/check.out" 2>&1 || { fail "reindex $round ($signal): $(tail -3 "$dir/check.out")"; break; }
done
"$kivdb" reindex "$db" || fail "a last reindex failed"
[ -e "$dir/CAT.\$DX" ] && fail "reindex left its temporary file"
check_ok "after reindex"

[ "$failures" = 0 ] && echo "kivdb misuse: all passed"
exit "$failures"

#!/usr/bin/env bash
# Drives the kivdb tool the way a script would: exit statuses, output, messages.
set -u
kivdb="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db="$dir/cat"
mkdir "$dir/sub"
failures=0

expect() {  # expect NAME WANTED_STATUS WANTED_STDOUT COMMAND...
  local name="$1" status="$2" wanted="$3"
  shift 3
  local out rc
  out=$("$@" 2>"$dir/stderr")
  rc=$?
  if [ "$rc" != "$status" ] || [ "$out" != "$wanted" ]; then
    echo "FAIL $name: status $rc (wanted $status)"
    echo "  stdout: $(printf '%q' "$out")"
    echo "  wanted: $(printf '%q' "$wanted")"
    echo "  stderr: $(cat "$dir/stderr")"
    failures=$((failures + 1))
  fi
}

stderr_has() {  # stderr_has NAME TEXT
  if ! grep -qF "$2" "$dir/stderr"; then
    echo "FAIL $1: stderr lacks '$2': $(cat "$dir/stderr")"
    failures=$((failures + 1))
  fi
}

tab=$'\t'
expect help 0 "$("$kivdb" --help)" "$kivdb" --help
"$kivdb" --help | grep -q '^Usage: kivdb' || { echo "FAIL help text"; failures=$((failures + 1)); }
expect create 0 "" "$kivdb" create "$db" name tray note
expect create_again 2 "" "$kivdb" create "$db" other
stderr_has create_again "exists already"
expect index 0 "" "$kivdb" index "$db" ByName name
expect add 0 "" "$kivdb" add "$db" < <(printf 'delta\t1\tx\nalpha\t2\t\nCharlie\t1\ta\\tb\nbravo\t3\tz\nALPHA\t1\tdup\n')
expect index_after_add 0 "" "$kivdb" index "$db" ByTray tray name
expect list_big_pool 0 "alpha ALPHA bravo Charlie delta" bash -c "'$kivdb' --buffers 4000 list '$db' byname | cut -f1 | tr '\n' ' ' | sed 's/ \$//'"
for bad in 0 3 x 12y 1000001; do
  expect "buffers_$bad" 2 "" "$kivdb" --buffers "$bad" list "$db"
done
expect buffers_missing 2 "" "$kivdb" --buffers
expect list_physical 0 "delta${tab}1${tab}x
alpha${tab}2${tab}
Charlie${tab}1${tab}a\\tb
bravo${tab}3${tab}z
ALPHA${tab}1${tab}dup" "$kivdb" list "$db"
expect list_index 0 "alpha ALPHA bravo Charlie delta" bash -c "'$kivdb' list '$db' byname | cut -f1 | tr '\n' ' ' | sed 's/ \$//'"
expect list_two_fields 0 "ALPHA Charlie delta alpha bravo" bash -c "'$kivdb' list '$db' ByTray | cut -f1 | tr '\n' ' ' | sed 's/ \$//'"
expect find_exact 0 "alpha${tab}2${tab}
ALPHA${tab}1${tab}dup" "$kivdb" find "$db" ByName Alpha
expect find_closest 1 "bravo${tab}3${tab}z" "$kivdb" find "$db" ByName b
stderr_has find_closest "closest"
expect find_past_end 1 "" "$kivdb" find "$db" ByName zulu
expect find_unknown_index 2 "" "$kivdb" find "$db" NoSuch x
stderr_has find_unknown_index "Use of UNKNOWN index name or File is Empty .."
expect delete 0 "2 deleted" "$kivdb" delete "$db" ByName alpha
expect delete_none 1 "0 deleted" "$kivdb" delete "$db" ByName alpha
expect dump 0 "name${tab}tray${tab}note
delta${tab}1${tab}x
Charlie${tab}1${tab}a\\tb
bravo${tab}3${tab}z" "$kivdb" dump "$db"
expect check 0 "3 records, 6 index entries, 2 free blocks (0 not reusable): ok" "$kivdb" check "$db"
expect indexes 0 "Physical Index
ByName${tab}name
ByTray${tab}tray${tab}name" "$kivdb" indexes "$db"
# An index file from before the deletes points at free blocks.
cp "$dir/CAT.IDX" "$dir/good.idx"
expect add_more 0 "" "$kivdb" add "$db" < <(printf 'echo\t4\t\n')
cp "$dir/CAT.IDX" "$dir/with_echo.idx"
expect delete_echo 0 "1 deleted" "$kivdb" delete "$db" ByName echo
cp "$dir/with_echo.idx" "$dir/CAT.IDX"
"$kivdb" check "$db" > "$dir/check.out"
[ $? = 1 ] && grep -q "points at a free block" "$dir/check.out" || { echo "FAIL check_damage: $(cat "$dir/check.out")"; failures=$((failures + 1)); }
rm "$dir/CAT.IDX"
expect list_without_index_file 0 "delta Charlie bravo" bash -c "'$kivdb' list '$db' | cut -f1 | tr '\n' ' ' | sed 's/ \$//'"
expect find_without_index_file 2 "" "$kivdb" find "$db" ByName delta
stderr_has find_without_index_file "Corrupted index file .."
cp "$dir/good.idx" "$dir/CAT.IDX"
expect reindex 0 "" "$kivdb" reindex "$db"
expect check_after_reindex 0 "3 records, 6 index entries, 2 free blocks (2 not reusable): ok" "$kivdb" check "$db"
expect copy 0 "" "$kivdb" copy "$db" "$dir/sub/copy" ByName
expect list_copy 0 "bravo Charlie delta" bash -c "'$kivdb' list '$dir/sub/copy' | cut -f1 | tr '\n' ' ' | sed 's/ \$//'"
expect check_copy 0 "3 records, 6 index entries, 0 free blocks (0 not reusable): ok" "$kivdb" check "$dir/sub/copy"
expect copy_to_itself 2 "" "$kivdb" copy "$db" "$dir/./CAT"
expect create_one 0 "" "$kivdb" create "$dir/one" name
expect index_one 0 "" "$kivdb" index "$dir/one" ByName name
expect add_one 0 "" "$kivdb" add "$dir/one" < <(printf 'solo\n')
expect check_one 0 "1 record, 1 index entry, 0 free blocks (0 not reusable): ok" "$kivdb" check "$dir/one"
expect two_values_for_one 2 "" "$kivdb" add "$dir/one" < <(printf 'a\tb\n')
stderr_has two_values_for_one "2 values for 1 field"
expect too_many_values 2 "" "$kivdb" add "$db" < <(printf 'a\tb\tc\td\n')
expect long_name 2 "" "$kivdb" create "$dir/muchtoolongname" a
stderr_has long_name "Cannot make filename .."
expect no_command 2 "" "$kivdb"
expect bad_command 2 "" "$kivdb" frob "$db"

[ "$failures" = 0 ] && echo "kivdb: all passed"
exit "$failures"

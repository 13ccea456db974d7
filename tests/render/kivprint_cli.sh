#!/usr/bin/env bash
# kivprint from the command line: outputs by name, standard input, errors and
# their exit status.
set -u
kivprint=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$kivprint" --help | grep -q 'usage: kivprint' || fail "--help"
printf '\x1bW1Wide\x1bW0\r\nplain\r\n\x0cpage two\r\n' >"$work/kivprn.prn"

# The default input is kivprn.prn of the current directory, the default output text.
[ "$(cd "$work" && "$kivprint")" = "$(printf 'Wide\nplain\n\fpage two\n\f')" ] || fail "default text"
[ "$("$kivprint" - <"$work/kivprn.prn" | head -1)" = "Wide" ] || fail "standard input"
"$kivprint" --profile toshiba --stock label-C -o "$work/out.pdf" "$work/kivprn.prn" 2>"$work/err" ||
  fail "pdf: $(cat "$work/err")"
grep -q 'unknown to the profile' "$work/err" || fail "Epson codes on the Toshiba profile are reported"
printf '\x1bW1one\r\n' >"$work/one.prn"
"$kivprint" --profile toshiba -o "$work/one.txt" "$work/one.prn" 2>"$work/err" || fail "one unknown code"
grep -q '^kivprint: 1 byte or sequence unknown' "$work/err" || fail "one unknown code is counted as one"
[ "$(head -c 5 "$work/out.pdf")" = "%PDF-" ] || fail "pdf output"
"$kivprint" -o "$work/page.png" "$work/kivprn.prn" && [ -f "$work/page.png" ] && [ -f "$work/page-2.png" ] ||
  fail "png pages"

for bad in "--profile ibm" "--stock label-Z" "-o out.doc" "--frobnicate" "$work/missing.prn" \
           "-o $work/no/such/dir/x.pdf $work/kivprn.prn"; do
  # shellcheck disable=SC2086
  "$kivprint" $bad >/dev/null 2>"$work/err"
  [ $? -eq 2 ] || fail "'$bad' exits 2"
  [ -s "$work/err" ] || fail "'$bad' says why"
done
echo "kivprint cli: ok"

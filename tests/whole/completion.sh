#!/usr/bin/env bash
# The bash completion: what a Tab offers after each kind of word.
# Usage: completion.sh SOURCE_DIR
set -u
# shellcheck source=/dev/null
. "$1/completion/diskkiv.bash"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
mkdir disks && touch kivprn.prn
failures=0
# offers "LINE" WANT...: the words a Tab at the end of LINE offers.
offers() {
  local line=$1; shift
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local fn
  fn=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\).*/\1/')
  "$fn"
  local got="${COMPREPLY[*]}"
  [ "$got" = "$*" ] || { echo "FAIL: '$line' offers '$got', not '$*'"; failures=$((failures + 1)); }
}
offers "diskkiv --v" --version
offers "keyprobe --" --help --version
offers "kivcat " add find disks export
offers "kivcat f" find
offers "kivcat --data d" disks
offers "kivcat --data disks e" export
offers "kivcat export --format " csv json sqlite
offers "kivcat find --t" --tray --type --tsv
offers "kivcat --tray 3 --ti" --title-from
offers "kivcat add --title-from " label name
offers "kivdb " create index indexes add find list delete dump check reindex copy
offers "kivdb --buffers 100 ch" check
offers "kivdb --b" --buffers
offers "kivprint --profile t" tandy toshiba
offers "kivprint kiv" kivprn.prn
[ "$failures" -eq 0 ] || exit 1
echo "completion: ok"

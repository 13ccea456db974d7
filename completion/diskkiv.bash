# Bash completion for DISK Kiv's programs: diskkiv, kivcat, kivdb, kivprint
# and keyprobe. Installed once under each program's name, so that
# bash-completion loads it for whichever is typed first.

_kiv_words() {
  COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_kiv_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$1"))
  compopt -o filenames 2>/dev/null
}

_kiv_dirs() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$1"))
  compopt -o filenames 2>/dev/null
}

_kiv_plain() {
  _kiv_words "--help --version" "${COMP_WORDS[COMP_CWORD]}"
}

_kivprint() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --profile) _kiv_words "epson brother tandy toshiba" "$cur"; return ;;
    --stock) _kiv_words "paper label-A label-B label-C label-D label-E label-F" "$cur"; return ;;
    -o) _kiv_files "$cur"; return ;;
  esac
  if [[ $cur == -* ]]; then
    _kiv_words "--profile --stock -o --help --version" "$cur"
  else
    _kiv_files "$cur"
  fi
}

_kivdb() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="create index indexes add find list delete dump check reindex copy"
  local i=1
  [[ ${COMP_WORDS[1]} == --buffers ]] && i=3
  [[ $prev == --buffers ]] && return
  if ((COMP_CWORD == i)); then
    if [[ $cur == -* ]]; then
      _kiv_words "--buffers --help --version" "$cur"
    else
      _kiv_words "$commands" "$cur"
    fi
  elif ((COMP_CWORD == i + 1)); then
    _kiv_files "$cur"
  fi
}

_kivcat() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --data) _kiv_dirs "$cur"; return ;;
    --format) _kiv_words "csv json sqlite" "$cur"; return ;;
    --title-from) _kiv_words "label name" "$cur"; return ;;
    --type) _kiv_words "F D V" "$cur"; return ;;
    -o | --output) _kiv_files "$cur"; return ;;
    --tray | --category | --subject) return ;;
  esac
  # The command is the first word that is no option nor --data's value.
  local command="" w
  for ((w = 1; w < COMP_CWORD; w++)); do
    case ${COMP_WORDS[w]} in
      --data) ((w++)) ;;
      add | find | disks | export) command=${COMP_WORDS[w]}; break ;;
      -*) command=add; break ;;
    esac
  done
  case $command in
    "")
      if [[ $cur == -* ]]; then
        _kiv_words "--data --tray --summary --detail --title-from --category --subject --replace --help --version" "$cur"
      else
        _kiv_words "add find disks export" "$cur"
      fi ;;
    add)
      if [[ $cur == -* ]]; then
        _kiv_words "--data --tray --summary --detail --title-from --category --subject --replace --help" "$cur"
      else
        _kiv_files "$cur"
      fi ;;
    find) _kiv_words "--data --tray --type --tsv --help" "$cur" ;;
    disks) _kiv_words "--data --tray --tsv --help" "$cur" ;;
    export) _kiv_words "--data --format -o --output --help" "$cur" ;;
  esac
}

complete -F _kiv_plain diskkiv keyprobe
complete -F _kivprint kivprint
complete -F _kivdb kivdb
complete -F _kivcat kivcat

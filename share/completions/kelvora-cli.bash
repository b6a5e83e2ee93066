# bash completion for kelvora-cli.
# Subcommands and options are read from the program's own --help, so the ones it gains later
# complete without a change here. An option already given is not offered again. Options whose
# value is a FILE or HEAD complete file names; a SIZE completes the media sizes, a number N
# nothing.

# The named sizes --size takes besides numbers.
_kelvora_cli_media=(fat32 cd dvd)

# Prints one line per item of "$@ --help": "sub NAME", "flag NAME NAMES", "value NAME TYPE NAMES"
# (TYPE as the help names the value: SIZE, N, FILE, HEAD; NAMES every name of the option, joined
# by commas), or "head" when the command takes a head part.
_kelvora_cli_items() {
  local line section= name names type
  while IFS= read -r line; do
    case $line in
      [A-Z]*:) section=$line; continue ;;
      Usage:*) [[ $line == *" HEAD"* ]] && echo head; continue ;;
    esac
    if [[ $section == Subcommands: && $line =~ ^\ \ ([a-z][a-z0-9-]*) ]]; then
      echo "sub ${BASH_REMATCH[1]}"
    elif [[ $section == Options: && $line =~ ^\ \ (-[^ ]+)(\ ([A-Z]+))? ]]; then
      type=${BASH_REMATCH[3]}
      IFS=, read -ra names <<<"${BASH_REMATCH[1]}"
      for name in "${names[@]}"; do
        if [[ -n $type ]]; then
          echo "value $name $type ${BASH_REMATCH[1]}"
        else
          echo "flag $name ${BASH_REMATCH[1]}"
        fi
      done
    fi
  done < <("$@" --help 2>/dev/null)
}

_kelvora_cli_files() {  # $1: an extension to keep, or empty for every file
  if declare -F _filedir >/dev/null; then
    _filedir ${1:+"$1"}
  else
    local IFS=$'\n'
    if [[ -n $1 ]]; then
      COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$1" -- "$cur"))
    else
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
  fi
}

_kelvora_cli() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    cur=${words[cword]} prev=${words[cword - 1]}
  fi

  local program=${words[0]/#\~/$HOME} sub= i items
  local top
  top=$(_kelvora_cli_items "$program")
  for ((i = 1; i < cword; i++)); do
    if grep -qxF "sub ${words[i]}" <<<"$top"; then
      sub=${words[i]}
      break
    fi
  done
  items=$top
  # After a command: its own options, and the tool's own ones but help (the command has its own)
  # and the version.
  [[ -n $sub ]] && items=$(_kelvora_cli_items "$program" "$sub")$'\n'$(grep -vE '^[a-z]+ (-h|--help|-V|--version) ' <<<"$top")

  local type
  type=$(while read -r kind name value _; do
    [[ $kind == value && $name == "$prev" ]] && echo "$value"
  done <<<"$items")
  if [[ -n $type ]]; then
    case $type in
      FILE | HEAD) _kelvora_cli_files "" ;;
      SIZE) COMPREPLY=($(compgen -W "${_kelvora_cli_media[*]}" -- "$cur")) ;;
      *) COMPREPLY=() ;;  # a number: no file name fits
    esac
  elif [[ $cur == -* ]]; then
    # Every name of an option given before (as NAME or NAME=VALUE) is left out.
    local given=() word kind name rest names offered=()
    for ((i = 1; i < cword; i++)); do
      word=${words[i]}
      [[ $word == -* ]] && given+=("${word%%=*}")
    done
    while read -r kind name rest; do
      [[ $kind == flag || $kind == value ]] || continue
      names=",${rest##* },"
      for word in "${given[@]}"; do
        [[ $names == *",$word,"* ]] && continue 2
      done
      offered+=("$name")
    done <<<"$items"
    COMPREPLY=($(compgen -W "$(printf '%s\n' "${offered[@]}" | sort -u)" -- "$cur"))
  elif [[ -z $sub ]]; then
    COMPREPLY=($(compgen -W "$(sed -n 's/^sub //p' <<<"$top")" -- "$cur"))
  elif [[ -n $sub ]] && grep -qx head <<<"$items"; then
    _kelvora_cli_files dlv
  else
    _kelvora_cli_files ""
  fi
}
complete -F _kelvora_cli kelvora-cli

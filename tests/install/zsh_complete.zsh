#!/usr/bin/env zsh
# Completes a command line in a real interactive zsh, driven through a pseudo-terminal (zpty),
# and prints each match the completion offers, one a line: zsh_complete.zsh COMPLETION_DIR LINE.
# compadd is wrapped to print what it is given, after a marker the echo of the typed definition
# does not hold; the shell exits once the completion is done.
zmodload zsh/zpty || exit 1
zpty shell zsh -f -i
zpty -w shell "PS1=''; PS2=''; RPS1=''"
zpty -w shell "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'bindkey "^I" complete-word'
zpty -w shell 'zstyle ":completion:*" list-grouped false; zstyle ":completion:*" insert-tab false'
zpty -w shell 'marker () { print -n -- "\0" }; compprefuncs=(marker); comppostfuncs=(marker exit)'
zpty -w shell 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"
  local hit; for hit in $hits; do print -r -- "<""match>$hit"; done
  builtin compadd "$@"
}'
zpty -w -n shell "$2"$'\t'
integer markers=0
local line
while (( markers < 2 )) && zpty -r shell line; do
  [[ $line == *$'\0'* ]] && (( markers++ ))
  [[ $line == *'<match>'* ]] && print -r -- "${${line#*<match>}%%$'\r'*}"
done
zpty -d shell

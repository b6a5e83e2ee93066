#!/bin/sh
# Writes to $2 a help2man include section that describes each subcommand of the program $1
# from its own --help, so the man page follows the subcommands and options the program has.
set -eu
program=$1
exec >"$2"
echo '[SUBCOMMANDS]'
"$program" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' |
  while read -r sub; do
    # A description wrapped onto indented lines is joined back into one line first.
    "$program" "$sub" --help |
      awk '/^   +[^ ]/ && NR > 1 { sub(/^ +/, ""); line = line " " $0; next }
           NR > 1 { print line } { line = $0 } END { print line }' | sed -E \
      -e 's/\\/\\e/g' -e 's/-/\\-/g' \
      -e '1{s/^/.PP\n/;b}' \
      -e 's/^Usage: (.*)$/.SS "\1"/' \
      -e 's/^([A-Z][a-z]+( [a-z]+)*):$/.PP\n\1:/' \
      -e 's/^  ([^ ].*[^ ]) {2,}(.*)$/.TP\n\\fB\1\\fR\n\2/' \
      -e '/^$/d' |
      awk 'NR == 1 { first = $0; next } NR == 2 { desc = $0; next }
           NR == 3 { print ".PP"; print; print ".PP"; print desc; next } { print }'
  done

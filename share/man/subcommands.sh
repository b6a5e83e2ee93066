#!/bin/sh
# Writes to $2 a help2man include section that describes each subcommand of the program $1
# from its own --help, so the man page follows the subcommands and options the program has.
# Each command's examples are kept one a line; the exit statuses, the same for every command,
# are left to the page's own EXIT STATUS section.
set -eu
program=$1
exec >"$2"
echo '[SUBCOMMANDS]'
"$program" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' |
  while read -r sub; do
    # A description wrapped onto indented lines is joined back into one line first; example
    # lines are marked so that they stay lines of their own; the exit statuses end the help.
    "$program" "$sub" --help |
      awk '/^Exit status:$/ { exit }
           /^Examples:$/ { examples = 1 }
           examples && /^  [^ ]/ { print line; line = "@example@" substr($0, 3); next }
           /^   +[^ ]/ && NR > 1 { sub(/^ +/, ""); line = line " " $0; next }
           NR > 3 && blank && /^[^ ]/ && !/:$/ { print line; line = ".PP" }
           { blank = $0 == "" }
           NR > 1 { print line } { line = $0 } END { print line }' | sed -E \
      -e 's/\\/\\e/g' -e 's/-/\\-/g' \
      -e '1{s/^/.PP\n/;b}' \
      -e 's/^Usage: (.*)$/.SS "\1"/' \
      -e 's/^([A-Z][a-z]+( [a-z]+)*):$/.PP\n\1:/' \
      -e 's/^  ([^ ].*[^ ]) {2,}(.*)$/.TP\n\\fB\1\\fR\n\2/' \
      -e '/^$/d' |
      awk 'NR == 1 { first = $0; next } NR == 2 { desc = $0; next }
           NR == 3 { print ".PP"; print; print ".PP"; print desc; next }
           /^@example@/ { if (!verbatim) print ".nf"; verbatim = 1; print substr($0, 10); next }
           verbatim { print ".fi"; verbatim = 0 }
           { print } END { if (verbatim) print ".fi" }'
  done

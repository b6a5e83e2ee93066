#!/usr/bin/env bash
# Times what the checksum file and the recovery parts cost kelvora-cli: split with and without the
# checksum file and with --recovery, join with and without the checks, and a repair of lost
# parts. Prints each time and its ratio to the plain split or join.
#
#   bash bench/integrity.sh            builds kelvora-cli (Release) in build-bench, then measures
#   KELVORA_CLI=path/to/kelvora-cli bash bench/integrity.sh
#
# Needs hyperfine, GNU time (/usr/bin/time) and python3. Times are medians of BENCH_RUNS runs (5),
# each after the previous outputs are removed and the disk is synced. The data goes to a scratch
# directory in the repository (BENCH_DIR overrides), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" > /dev/null || { echo "bench needs $tool" >&2; exit 1; }
done

cli=${KELVORA_CLI:-}
if [ -z "$cli" ]; then
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvora-cli > /dev/null
  cli=$build/cli/kelvora-cli
fi
cli=$(realpath "$cli")

# No '.' in the scratch directory's name: the set's names are cut at the path's first '.'.
work=$(mktemp -d "${BENCH_DIR:-$PWD}/bench-work-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${BENCH_RUNS:-5}
size=10486K  # 1 GiB in 100 parts
lost="source.d05 source.d20 source.d50 source.d75 source.d99"

median_seconds() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }
peak_kib() { /usr/bin/time -f '%M' -o "$work/rss" "$@" > /dev/null 2>&1; cat "$work/rss"; }

# timed NAME PREPARE COMMAND: the median of the command's runs, each after PREPARE and a sync.
timed() {
  hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/$1.json" \
    --prepare "$2; sync" "$3" > /dev/null
  median_seconds "$work/$1.json"
}

head -c 1073741824 /dev/urandom > "$work/source"
mkdir -p "$work/plain" "$work/checked" "$work/recovered"
echo "== 1 GiB in 100 parts of $size, medians of $runs runs"

split_plain=$(timed split_plain "rm -f $work/plain/*" \
  "$cli split $work/source --size $size -o $work/plain/source.dlv --no-checksum -q")
split_checked=$(timed split_checked "rm -f $work/checked/*" \
  "$cli split $work/source --size $size -o $work/checked/source.dlv -q")
split_recovery=$(timed split_recovery "rm -f $work/recovered/*" \
  "$cli split $work/source --size $size -o $work/recovered/source.dlv --recovery 10 -q")
split_recovery_rss=$(rm -f "$work"/recovered/*; peak_kib "$cli" split "$work/source" --size $size \
  -o "$work/recovered/source.dlv" --recovery 10 -q)

join_plain=$(timed join_plain "rm -f $work/joined" \
  "$cli join $work/plain/source.dlv -o $work/joined -q")
join_checked=$(timed join_checked "rm -f $work/joined" \
  "$cli join $work/checked/source.dlv -o $work/joined -q")
cmp -s "$work/source" "$work/joined" || { echo "joined file differs from the source" >&2; exit 1; }

repair=$(timed repair "cd $work/recovered && rm -f $lost" "$cli repair $work/recovered/source.sha256 -q")
repair_rss=$(cd "$work/recovered" && rm -f $lost && peak_kib "$cli" repair source.sha256 -q)
"$cli" verify "$work/recovered/source.sha256" -q || { echo "repaired set does not verify" >&2; exit 1; }

printf '   split, no checksum file:     %.3f s\n' "$split_plain"
printf '   split with checksum file:    %.3f s  ratio %s (target <= 1.3)\n' "$split_checked" "$(ratio "$split_checked" "$split_plain")"
printf '   split --recovery 10:         %.3f s  ratio %s (target <= 2.0), peak RSS %s KiB\n' "$split_recovery" "$(ratio "$split_recovery" "$split_plain")" "$split_recovery_rss"
printf '   join, no checksum file:      %.3f s\n' "$join_plain"
printf '   join with verification:      %.3f s  ratio %s (target <= 1.3)\n' "$join_checked" "$(ratio "$join_checked" "$join_plain")"
printf '   repair of 5 lost of 100:     %.3f s  ratio to split --recovery %s (target <= 1.0), peak RSS %s KiB\n' "$repair" "$(ratio "$repair" "$split_recovery")" "$repair_rss"

#!/usr/bin/env bash
# Times kelvora-cli's split and join against GNU split and cat on the same data, and measures the
# tool's peak memory. Prints the time ratios (kelvora / GNU; below 1 is faster).
#
#   bash bench/split_join.sh            builds kelvora-cli (Release) in build-bench, then measures
#   KELVORA_CLI=path/to/kelvora-cli bash bench/split_join.sh
#
# Needs hyperfine, GNU time (/usr/bin/time) and python3. Times are medians of BENCH_RUNS runs (10),
# each after the previous outputs are removed and the disk is synced. The data goes to a scratch directory in
# the repository (on disk, as a user's files would be; BENCH_DIR overrides), removed at the end.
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
runs=${BENCH_RUNS:-10}

# median_seconds JSON: the median time of the first command of a hyperfine export (the median
# rather than the mean, so a run slowed by another process on the machine weighs little).
median_seconds() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }
peak_kib() { /usr/bin/time -f '%M' -o "$work/rss" "$@" > /dev/null 2>&1; cat "$work/rss"; }

# bench_case LABEL SOURCE_BYTES SIZE_ARGUMENT PART_BYTES
bench_case() {
  local label=$1 bytes=$2 size=$3 part=$4
  local source=$work/source
  echo "== $label: source of $bytes bytes, parts of $part bytes"
  head -c "$bytes" /dev/urandom > "$source"
  mkdir -p "$work/set" "$work/gnu"

  hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/ks.json" \
    --prepare "rm -f $work/set/*; sync" \
    "$cli split $source --size $size -o $work/set/source.dlv -q" > /dev/null
  hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/gs.json" \
    --prepare "rm -f $work/gnu/*; sync" \
    "split -b $part $source $work/gnu/x" > /dev/null
  local ks gs
  ks=$(median_seconds "$work/ks.json")
  gs=$(median_seconds "$work/gs.json")
  local split_rss
  split_rss=$(rm -f "$work"/set/*; peak_kib "$cli" split "$source" --size "$size" -o "$work/set/source.dlv" -q)
  rm -f "$work"/gnu/*

  hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/kj.json" \
    --prepare "rm -f $work/joined; sync" \
    "$cli join $work/set/source.dlv -o $work/joined -q" > /dev/null
  hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/cj.json" \
    --prepare "rm -f $work/joined; sync" \
    "cat $work/set/source.dlv $work/set/source.d?? > $work/joined" > /dev/null
  local kj cj
  kj=$(median_seconds "$work/kj.json")
  cj=$(median_seconds "$work/cj.json")
  local join_rss
  join_rss=$(rm -f "$work/joined"; peak_kib "$cli" join "$work/set/source.dlv" -o "$work/joined" -q)
  cmp -s "$source" "$work/joined" || { echo "joined file differs from the source" >&2; exit 1; }

  printf '   split: kelvora %.3f s, GNU split %.3f s, ratio %s (target <= 0.67)\n' "$ks" "$gs" "$(ratio "$ks" "$gs")"
  printf '   join:  kelvora %.3f s, cat       %.3f s, ratio %s (target <= 1.10)\n' "$kj" "$cj" "$(ratio "$kj" "$cj")"
  printf '   peak RSS: split %s KiB, join %s KiB (target <= 4096 KiB)\n' "$split_rss" "$join_rss"
  rm -rf "$work/set" "$work/gnu" "$work/joined" "$source"
}

# A set holds at most 100 files, so 1.25M parts carry at most 100 x 1310720 - 9 bytes; a 1 GiB
# source needs parts of at least 10737419 bytes (10486K gives 100 parts).
bench_case "1 GiB in 100 parts" 1073741824 10486K 10737664
bench_case "largest source at the 1.25M preset" 131071991 1.25M 1310720

#!/usr/bin/env bash
# Times the PAR2 library (bench/par2_tool.cpp, a release build in build/bench) against
# par2cmdline on the same files, slice size and redundancy: create, verify, and repair of 5
# files lost of 100, on every core and on two (taskset -c 0,1), in interleaved pairs. Prints
# the median ratio (ours ÷ par2cmdline) with its range, both tools' median seconds and peak RSS.
#   bash bench/par2_bench.sh [files] [MiB per file] [pairs] [percent]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100}
mib=${2:-1}
pairs=${3:-5}
percent=${4:-10}
command -v par2 >/dev/null || { echo "par2 (par2cmdline) is not installed" >&2; exit 1; }
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVORA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvora_par2_tool >/dev/null
tool=$(realpath "$build/bench/kelvora_par2_tool")
work=$(realpath -m bench-work-par2)
rm -rf "$work" && mkdir -p "$work/data" "$work/pristine"
names=()
for i in $(seq -w 1 "$files"); do
  head -c $((mib * 1048576)) /dev/urandom >"$work/pristine/f$i.bin"
  names+=("f$i.bin")
done
cp "$work"/pristine/* "$work/data/"
cd "$work/data"
lost=("${names[@]:0:5}")

# Runs "$@" and appends "seconds peak-KiB" to the file $1.
timed() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$out.one" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$out.one" >>"$out"
}

clean() { rm -f ./*.par2; }
restore() { for f in "${lost[@]}"; do cp "$work/pristine/$f" .; done; }

run_case() {  # cores-label, prefix command (empty or taskset)
  local label=$1
  shift
  local -a pin=("$@")
  rm -f "$work"/*.times
  for pair in $(seq "$pairs"); do
    for order in 0 1; do
      # Alternate which tool goes first in a pair.
      if [ $(((pair + order) % 2)) -eq 0 ]; then
        clean
        timed "$work/create-ours.times" "${pin[@]}" "$tool" create . set "$percent" "${names[@]}"
      else
        clean
        timed "$work/create-par2.times" "${pin[@]}" par2 create -q -r"$percent" set.par2 "${names[@]}"
      fi
    done
    # Both verify and repair par2cmdline's set, so that both read the same packets.
    for order in 0 1; do
      if [ $(((pair + order) % 2)) -eq 0 ]; then
        timed "$work/verify-ours.times" "${pin[@]}" "$tool" verify set.par2
      else
        timed "$work/verify-par2.times" "${pin[@]}" par2 verify -q set.par2
      fi
    done
    for order in 0 1; do
      rm -f "${lost[@]}" ./*.1
      if [ $(((pair + order) % 2)) -eq 0 ]; then
        timed "$work/repair-ours.times" "${pin[@]}" "$tool" repair set.par2
      else
        timed "$work/repair-par2.times" "${pin[@]}" par2 repair -q set.par2
      fi
      for f in "${lost[@]}"; do cmp -s "$f" "$work/pristine/$f" || { echo "repair wrong: $f" >&2; exit 1; }; done
      rm -f ./*.1
      restore
    done
  done
  python3 - "$work" "$label" <<'PY'
import statistics, sys
work, label = sys.argv[1], sys.argv[2]
def load(name):
    rows = [line.split() for line in open(f"{work}/{name}.times")]
    return [float(r[0]) for r in rows], [int(r[1]) for r in rows]
for op in ("create", "verify", "repair"):
    ours, ours_rss = load(f"{op}-ours")
    theirs, theirs_rss = load(f"{op}-par2")
    ratios = [o / t for o, t in zip(ours, theirs)]
    print(f"{label:10} {op:7} ratio {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})"
          f"  ours {statistics.median(ours):.3f}s par2 {statistics.median(theirs):.3f}s"
          f"  peak RSS ours {max(ours_rss)/1024:.1f} MiB par2 {max(theirs_rss)/1024:.1f} MiB")
PY
}

echo "$files files of $mib MiB, $percent% recovery, $pairs interleaved pairs"
run_case "all $(nproc)"
run_case "2 cores" taskset -c 0,1
cd / && rm -rf "$work"

#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz (the engine's libraries they read through and
# nothing else) and runs every target at once, each for SECONDS seconds (default 5) on its seed
# corpus fuzz/corpus/<target>/. Inputs a run finds go to a scratch folder, never into the
# repository; a crash, a sanitizer report or a broken invariant fails the run and is kept as
# build/fuzz/findings/<target>/crash-…, beside the target's log.
#   fuzz/run.sh [SECONDS] [TARGET...]
# FUZZ_FLAGS adds libFuzzer options (FUZZ_FLAGS='-fork=1 -ignore_crashes=1' goes on past a
# finding and keeps each one).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
[ $# -gt 0 ] && shift
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [SECONDS] [TARGET...]  (SECONDS a whole number from 1)" >&2
  exit 2
fi
source tools/build-dir.sh
build=${FUZZ_BUILD_DIR:-$KELVORA_BUILD_ROOT/fuzz}

if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: the fuzz targets need clang and libFuzzer (bash tools/deps.sh test)" >&2
  exit 1
fi
cmake -S . -B "$build" -DKELVORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target kelvora_fuzz -j "${FUZZ_JOBS:-$(nproc)}" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets <"$build/fuzz-targets.txt"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; kelvora_give_build_back' EXIT
pids=()
for target in "${targets[@]}"; do
  findings=$build/findings/$target
  rm -rf "$findings"
  mkdir -p "$findings" "$scratch/$target"
  (
    status=0
    # shellcheck disable=SC2086
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      ${FUZZ_FLAGS:-} -artifact_prefix="$findings/" "$scratch/$target" "fuzz/corpus/$target" \
      >"$findings/log.txt" 2>&1 || status=$?
    exit "$status"
  ) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$build/findings/$target/log.txt
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  found=$(find "$build/findings/$target" -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' \
    -o -name 'timeout-*' | wc -l)
  if [ "$found" -ne 0 ] && [ "$status" -eq 0 ]; then
    status=1
  fi
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} inputs in $seconds s, nothing found"
  else
    failed=1
    echo "fuzz $target: FAILED after ${runs:-?} inputs, $found inputs kept in $build/findings/$target" >&2
    grep -m 5 -E 'ERROR|invariant broken|runtime error' "$log" >&2 || true
  fi
done
exit "$failed"

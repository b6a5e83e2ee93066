#!/usr/bin/env bash
# Kills kelvora-cli split, join and repair with SIGKILL at random times and at every write, copy,
# truncate, sync, rename, link and unlink they make (strace's fault injection), then checks what a
# user relies on after a crash:
#   - no join, verify or repair reports success while the joined bytes are wrong;
#   - the source of a split is never changed;
#   - a file a join replaces is the old file or the new one, whole;
#   - a repair run again after the kill repairs the set byte for byte.
# Prints how many kills were made and checked, and every fault found; exits 1 on any fault.
#
#   bash bench/kill_sweep.sh                 builds kelvora-cli (Release) in build-bench first
#   KELVORA_CLI=path/to/kelvora-cli bash bench/kill_sweep.sh
#   SWEEP_RANDOM=40     random-time kills per case
#   SWEEP_MAX=400       most kill points per system call and case
#
# Needs strace (apt-get install strace) and cmp.
set -uo pipefail
cd "$(dirname "$0")/.."

command -v strace > /dev/null || { echo "the sweep needs strace" >&2; exit 1; }
cli=${KELVORA_CLI:-}
if [ -z "$cli" ]; then
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" -j 2 --target kelvora-cli > /dev/null
  cli=$build/cli/kelvora-cli
fi
cli=$(realpath "$cli")
random_kills=${SWEEP_RANDOM:-40}
max_points=${SWEEP_MAX:-400}
calls=(write pwrite64 copy_file_range sendfile splice fallocate ftruncate fsync fdatasync
  sync_file_range rename renameat renameat2 link linkat unlink unlinkat)

# No '.' in the scratch directory's name: the set's names are cut at the path's first '.'.
work=$(mktemp -d /tmp/kelvora-sweep-XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c 1000000 /dev/urandom > "$work/old"
head -c 1300000 /dev/urandom > "$work/new"

kills=0
checked=0
faults=0
fault() {
  echo "FAULT ($case_name, $how): $*" >&2
  faults=$((faults + 1))
}

# same FILE CANDIDATE...: true when FILE holds exactly one of the candidates.
same() {
  local file=$1 candidate
  shift
  for candidate in "$@"; do
    cmp -s "$file" "$candidate" && return 0
  done
  return 1
}

# Joins, verifies and (when asked) repairs the set in $set; a success must give one of the
# allowed files.
check_set() {
  rm -f "$work/check"
  if "$cli" join "$set/x.dlv" -o "$work/check" -q 2> /dev/null; then
    same "$work/check" "$@" || fault "join said it joined, with wrong bytes"
  fi
  if "$cli" verify "$set/x.dlv" > /dev/null 2>&1; then
    [ -f "$work/check" ] && same "$work/check" "$@" ||
      fault "verify said the set is whole, but the join did not give the file"
  fi
  checked=$((checked + 1))
}

# The cases: each prepares $set, runs the command to kill, and checks what the kill left.
prepare_split() {
  rm -rf "$set" && mkdir "$set" && cp "$work/new" "$set/source"
  "$cli" split "$work/old" -s 64K -o "$set/x.dlv" --recovery 2 -q
}
command_split() { echo "$cli" split "$set/source" -s 64K -o "$set/x.dlv" --recovery 2 -f -q; }
after_split() {
  cmp -s "$set/source" "$work/new" || fault "the split changed its source"
  check_set "$work/old" "$work/new"
}

prepare_join() {
  rm -rf "$set" && mkdir "$set"
  "$cli" split "$work/new" -s 64K -o "$set/x.dlv" -q
  cp "$work/old" "$set/out"
}
command_join() { echo "$cli" join "$set/x.dlv" -o "$set/out" -f -q; }
after_join() {
  same "$set/out" "$work/old" "$work/new" || fault "the replaced output is neither the old file nor the new one"
  check_set "$work/new"
}

prepare_repair() {
  rm -rf "$set" && mkdir "$set"
  "$cli" split "$work/new" -s 64K -o "$set/x.dlv" --recovery 3 -q
  rm "$set/x.d03"
  printf 'damage' | dd of="$set/x.d07" bs=1 seek=1000 conv=notrunc status=none
  rm "$set/new" 2> /dev/null || true
}
command_repair() { echo "$cli" repair "$set/x.sha256"; }
after_repair() {
  check_set "$work/new"
  "$cli" repair "$set/x.sha256" > /dev/null 2>&1
  rm -f "$work/check"
  "$cli" join "$set/x.dlv" -o "$work/check" -q 2> /dev/null && same "$work/check" "$work/new" ||
    fault "a repair run again after the kill did not give the file back"
}

set=$work/set
for case_name in split join repair; do
  # How long a run takes, to spread the random kills over it; and what it calls.
  "prepare_$case_name" > /dev/null 2>&1
  start=$(date +%s%N)
  strace -f -qq -o "$work/calls" -e trace="$(IFS=,; echo "${calls[*]}")" $("command_$case_name") > /dev/null 2>&1
  run_ns=$(( ($(date +%s%N) - start) ))
  how=untouched
  "after_$case_name"

  for ((k = 0; k < random_kills; k++)); do
    how="random kill $k"
    "prepare_$case_name" > /dev/null 2>&1
    $("command_$case_name") > /dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r="$RANDOM" -v n="$run_ns" 'BEGIN { printf "%.6f", r / 32767 * n / 1e9 }')"
    kill -KILL "$pid" 2> /dev/null && kills=$((kills + 1))
    wait "$pid" 2> /dev/null
    "after_$case_name"
  done

  points=""
  for call in "${calls[@]}"; do
    count=$(grep -c "^[0-9]* *$call(" "$work/calls")
    [ "$count" -gt 0 ] && points="$points $call:$count"
    [ "$count" -gt "$max_points" ] && count=$max_points
    for ((k = 1; k <= count; k++)); do
      how="SIGKILL at $call #$k"
      "prepare_$case_name" > /dev/null 2>&1
      # In a subshell that outlives strace, so the shell does not report each kill.
      (strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$k" \
        $("command_$case_name") > /dev/null 2>&1; exit $?)
      [ $? -eq 137 ] && kills=$((kills + 1))
      "after_$case_name"
    done
  done
  echo "$case_name: one run took $((run_ns / 1000000)) ms under strace; calls:$points"
done

echo "kills: $kills; sets checked after a kill or a run: $checked; faults: $faults"
[ "$faults" -eq 0 ]

#!/usr/bin/env bash
# Times kelvora's split and join against GNU split and cat on the same data, the window against
# the CLI, and the CLI's peak memory, in one run (bench/split_join.py does the measuring; see
# bench/README.md for what each figure is).
#
#   bash bench/split_join.sh      builds kelvora-cli and the window benchmark (Release) in
#                                 build-bench, then measures
#   KELVORA_CLI=path/to/kelvora-cli KELVORA_WINDOW_BENCH=path/to/kelvora_window_bench \
#     bash bench/split_join.sh
#
# Needs GNU time (/usr/bin/time), python3, GNU split and cat. BENCH_RUNS sets the number of
# interleaved pairs per figure (5). The data goes to a scratch directory in the repository (on
# disk, as a user's files would be; BENCH_DIR overrides), removed at the end. Run as root for
# the cold-cache figures (they need /proc/sys/vm/drop_caches).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in /usr/bin/time python3 split cat cmp; do
  command -v "$tool" > /dev/null || { echo "bench needs $tool" >&2; exit 1; }
done

cli=${KELVORA_CLI:-}
window=${KELVORA_WINDOW_BENCH:-}
if [ -z "$cli" ]; then
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvora-cli > /dev/null
  cli=$build/cli/kelvora-cli
  if cmake --build "$build" -j "$(nproc)" --target kelvora_window_bench > /dev/null 2>&1; then
    window=$build/bench/kelvora_window_bench
  fi
fi
cli=$(realpath "$cli")
[ -z "$window" ] || window=$(realpath "$window")

# No '.' in the scratch directory's name: the set's names are cut at the path's first '.'.
work=$(mktemp -d "${BENCH_DIR:-$PWD}/bench-work-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 bench/split_join.py "$cli" "$window" "$work"

# Sourced by the sweeps (kill_sweep.sh, failure_sweep.sh, repair_trials.sh) with `sweep` set to
# the script's name: python3 and strace at hand (strace installed with apt-get when missing; not
# looked for with sweep_strace=no), `cli` the kelvora-cli to sweep (KELVORA_CLI, or a Release
# build in build-bench), and `work` a scratch directory (BENCH_DIR overrides where) removed when
# the script ends.
# shellcheck shell=bash

command -v python3 > /dev/null || { echo "$sweep needs python3" >&2; exit 1; }
if [ "${sweep_strace:-yes}" = yes ] && ! command -v strace > /dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y strace > /dev/null
  elif command -v sudo > /dev/null; then
    sudo apt-get install -y strace > /dev/null
  else
    echo "$sweep needs strace: apt-get install strace" >&2
    exit 1
  fi
fi

cli=${KELVORA_CLI:-}
if [ -z "$cli" ]; then
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" -j 2 --target kelvora-cli > /dev/null
  cli=$build/cli/kelvora-cli
fi
cli=$(realpath "$cli")

# No '.' in the scratch directory's name: the set's names are cut at the path's first '.'.
work=$(mktemp -d "${BENCH_DIR:-$PWD}/bench-work-XXXXXX")
trap 'rm -rf "$work"' EXIT

#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over the product code (engine/, res/, window/,
# app/, cli/), each file with its flags from the test build's compile_commands.json (build/test;
# configured first when it is not there). Lists each finding once and exits 1 when there is one.
#   tools/clang-tidy.sh [FOLDER...]    only the files under those folders (default: all five)
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/build-dir.sh
build=${BUILD_DIR:-$KELVORA_BUILD_ROOT/test}
tidy=${CLANG_TIDY:-clang-tidy}
if ! command -v "$tidy" >/dev/null || ! command -v run-clang-tidy >/dev/null; then
  echo "clang-tidy not found (Debian: apt-get install clang-tidy)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_WERROR=ON >/dev/null
fi
# Generated sources (the version resource, Qt's moc) need the build's own steps first.
cmake --build "$build" --target kelvora_res -j "${TIDY_JOBS:-$(nproc)}" >/dev/null

folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(engine res window app cli)
pattern="^$(pwd)/($(IFS='|'; echo "${folders[*]%/}"))/.*\.cpp$"
log=$(mktemp)
trap 'rm -f "$log"; kelvora_give_build_back' EXIT
run-clang-tidy -clang-tidy-binary "$(command -v "$tidy")" -p "$build" -quiet \
  -j "${TIDY_JOBS:-$(nproc)}" -extra-arg=-Wno-unknown-warning-option "$pattern" 2>&1 | sed -E "s/\x1b\[[0-9;]*m//g" >"$log" || true
# A finding in a header is reported once for each file that includes it.
findings=$(grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" | sed -E "s|^$(pwd)/||; s|^[^:]*/include/[^/]+/||" | sort -u || true)
if [ -z "$findings" ]; then
  echo "clang-tidy: no findings in ${folders[*]}"
  exit 0
fi
printf '%s\n' "$findings"
echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) findings (full output: rerun with TIDY_LOG=1)" >&2
[ "${TIDY_LOG:-0}" = 1 ] && cat "$log" >&2
exit 1

#!/usr/bin/env bash
# Builds everything with warnings as errors (in build/test) and runs every test, then builds the
# fuzz targets with clang (in build/fuzz) and runs each for a few seconds on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/build-dir.sh
bash tools/deps.sh test
build=${BUILD_DIR:-$KELVORA_BUILD_ROOT/test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_WERROR=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
bash fuzz/run.sh 5

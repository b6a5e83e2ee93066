#!/usr/bin/env bash
# Builds the engine's and the command-line tool's tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (-DKELVORA_SANITIZE=ON, without the window, in build/sanitize) and
# runs them: any report of either sanitizer fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/build-dir.sh
bash tools/deps.sh test
build=${BUILD_DIR:-$KELVORA_BUILD_ROOT/sanitize}
jobs=${SANITIZE_JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_SANITIZE=ON -DKELVORA_WERROR=ON \
  -DKELVORA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kelvora_engine_tests kelvora_large_set_tests \
  kelvora_cli_tests kelvora-cli
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" -L 'engine|cli'

#!/usr/bin/env bash
# Builds Kelvora (release, in build/run) and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Kelvora is a desktop program and needs a display: no DISPLAY or WAYLAND_DISPLAY is set." >&2
  echo "Run it from a desktop session, or under Xvfb: xvfb-run bash tools/run.sh" >&2
  exit 1
fi

source tools/build-dir.sh
bash tools/deps.sh
build=${BUILD_DIR:-$KELVORA_BUILD_ROOT/run}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)" --target kelvora
kelvora_give_build_back
"$build/app/kelvora" "$@"

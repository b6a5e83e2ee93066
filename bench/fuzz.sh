#!/usr/bin/env bash
# Runs every fuzz target for MINUTES minutes (default 10), all at once, as fuzz/run.sh does for
# the test command's few seconds, and prints how many inputs each ran.
#   bench/fuzz.sh [MINUTES] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
[ $# -gt 0 ] && shift
exec bash fuzz/run.sh "$((minutes * 60))" "$@"

#!/usr/bin/env bash
# Fails, naming each file, when a C++ source differs from the committed .clang-format.
# With --fix, formats them instead. Exits 77 (skipped) when clang-format is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "clang-format not found: formatting not checked" >&2
  exit 77
fi
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
else
  mapfile -t files < <(find engine app cli window res tests bench fuzz -name '*.h' -o -name '*.cpp' 2>/dev/null)
fi
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
differing=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || differing+=("$f")
done
if [ ${#differing[@]} -ne 0 ]; then
  echo "These files differ from .clang-format (bash tools/check-format.sh --fix formats them):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
echo "${#files[@]} files follow .clang-format"

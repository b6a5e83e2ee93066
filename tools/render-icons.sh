#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into share/icons/hicolor. Run after
# changing the SVG and commit the PNGs with it (the build uses the committed files).
# Needs rsvg-convert (Debian: librsvg2-bin) and optipng when present.
set -euo pipefail
cd "$(dirname "$0")/../share/icons/hicolor"

svg=scalable/apps/io.github.kelvora.Kelvora.svg
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  png="${size}x${size}/apps/io.github.kelvora.Kelvora.png"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$png"
  if command -v optipng >/dev/null; then optipng -quiet -o7 -strip all "$png"; fi
done

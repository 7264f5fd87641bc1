#!/usr/bin/env bash
# Exports the application icon from its source drawing, icons/icon.svg: icons/icon.png (512 x 512,
# RGBA; the desktop program embeds it and the Linux desktop entry names it) and icons/icon.icns
# for a macOS bundle. Run it after changing the drawing and commit all three files.
# Needs rsvg-convert (librsvg2-bin) and png2icns (icnsutils), both in scripts/debian-packages.txt.
set -euo pipefail
icons=$(cd "$(dirname "$0")/../icons" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rsvg-convert --width 512 --height 512 --format png "$icons/icon.svg" --output "$icons/icon.png"

# The sizes a .icns holds, each drawn from the vector rather than scaled down from the large one.
sizes=()
for size in 16 32 48 128 256 512; do
  rsvg-convert --width "$size" --height "$size" --format png "$icons/icon.svg" \
    --output "$work/icon-$size.png"
  sizes+=("$work/icon-$size.png")
done
png2icns "$icons/icon.icns" "${sizes[@]}" > /dev/null

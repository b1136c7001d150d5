#!/usr/bin/env bash
# Renders the Breeze icons the program uses (data/icons/breeze/<size>/<name>.svg)
# into the PNGs of its resources (src/grid/gui/icons/<px>/<name>.png) at 16,
# 32 and 64 pixels, from the drawing made for the size nearest above. A dev
# step, run after adding an icon: needs rsvg-convert (librsvg2-bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/data/icons/breeze"
out="$root/src/grid/gui/icons"
rsvg="${RSVG_CONVERT:-rsvg-convert}"
names=$(find "$src" -name '*.svg' -printf '%f\n' | sed 's/\.svg$//' | sort -u)
for name in $names; do
    for px in 16 32 64; do
        best=""
        for size in 16 22 32; do
            [ -f "$src/$size/$name.svg" ] || continue
            best="$src/$size/$name.svg"
            [ "$size" -ge "$px" ] && break
        done
        mkdir -p "$out/$px"
        "$rsvg" -w "$px" -h "$px" "$best" -o "$out/$px/$name.png"
    done
done

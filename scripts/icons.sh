#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Renders the program's icon into the PNG sizes that packaging/ installs. Run it after
# changing an SVG and commit the PNGs: building needs no SVG renderer. The 16-pixel icon
# has a source of its own, drawn on its pixel grid; the others scale the main drawing.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
    source=org.tallyback.Tallyback.svg
    [[ $size -eq 16 ]] && source=org.tallyback.Tallyback-16.svg
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$source" -o "${size}x${size}/org.tallyback.Tallyback.png"
done

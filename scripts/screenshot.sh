#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the real program under Xvfb, types a total, opens the About window through the
# menu and captures both windows as PNG files.
set -euo pipefail
program=$(realpath "$1")
out=$(realpath -m "${2:-docs}")
mkdir -p "$out"

if [[ -z "${TALLYBACK_IN_XVFB:-}" ]]; then
    # A scratch settings folder, so the picture shows the defaults and nothing is saved.
    export XDG_CONFIG_HOME
    XDG_CONFIG_HOME=$(mktemp -d)
    trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
    TALLYBACK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

"$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window_of() {
    for _ in $(seq 50); do
        id=$(xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
        [[ -n "$id" ]] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "no window named $1" >&2
    exit 1
}

capture() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

calc=$(window_of Tallyback)
sleep 0.5
xdotool windowfocus --sync "$calc"
xdotool type --delay 50 "112"
xdotool key Tab
sleep 0.3
capture "$calc" "$out/calculator.png"

# File menu, then its second item: About Tallyback.
xdotool key alt+f
sleep 0.3
xdotool key Down Return
about=$(window_of About)
sleep 0.5
capture "$about" "$out/about.png"
echo "wrote $out/calculator.png and $out/about.png"

#!/usr/bin/env bash
# Runs the real program under Xvfb: types a total, opens the About window through the menu
# and the Rates menu by its access key, then again in French, and captures each as a PNG.
set -euo pipefail
program=$(realpath "$1")
out=$(realpath -m "${2:-docs}")
mkdir -p "$out"

if [[ -z "${TALLYBACK_IN_XVFB:-}" ]]; then
    # A scratch settings folder, so the pictures show the defaults and nothing is saved.
    export XDG_CONFIG_HOME
    XDG_CONFIG_HOME=$(mktemp -d)
    trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
    TALLYBACK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

pid=
trap '[[ -n "$pid" ]] && kill $pid 2>/dev/null || true' EXIT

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

# The window with its open menu below it: the window's rectangle widened and lengthened to
# the menu's, found as the part of the screen that is not the empty background.
capture_with_menu() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root png:- |
        convert - -crop "$((800 - X))x$((600 - Y))+${X}+${Y}" +repage \
            -bordercolor black -border 1 -trim +repage "$2"
}

# One run of the program in the language of the environment it is given.
start() {
    env "$@" "$program" &
    pid=$!
    calc=$(window_of Tallyback)
    sleep 0.5
    xdotool windowfocus --sync "$calc"
}

stop() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}

start LANGUAGE= LANG=C.UTF-8
xdotool type --delay 50 "112"
xdotool key Tab
sleep 0.3
capture "$calc" "$out/calculator.png"

# The Rates menu through its access key, down to Ontario.
xdotool key alt+r
sleep 0.3
xdotool key Down Down Down Down Down
sleep 0.3
capture_with_menu "$calc" "$out/rates.png"
xdotool key Escape Escape

# File menu, then its second item: About Tallyback.
xdotool key alt+f
sleep 0.3
xdotool key Down Return
about=$(window_of About)
sleep 0.5
capture "$about" "$out/about.png"
stop

# In French: a total typed with a decimal comma, and Quebec's rates from the menu.
start LANGUAGE=fr_CA LANG=fr_CA.UTF-8
xdotool key alt+t
sleep 0.3
xdotool key Down Down Down Down Return
sleep 0.3
xdotool type --delay 50 "114,98"
sleep 0.3
capture "$calc" "$out/calculator-fr.png"
stop
echo "wrote $out/calculator.png, $out/rates.png, $out/about.png and $out/calculator-fr.png"

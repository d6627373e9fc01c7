#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Run inside an X server: starts the program, waits for its window "Tallyback" to show, and
# quits it through its Quit shortcut. Fails when no window shows or the program does not end
# with exit code 0.
set -euo pipefail
"$1" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tallyback$' | head -n1 || true)
if [[ -z "$window" ]]; then
    echo "no window named Tallyback appeared" >&2
    exit 1
fi
echo "window $window: $(xdotool getwindowgeometry "$window" | tail -n1)"
xdotool windowfocus --sync "$window"
xdotool key ctrl+q
status=0
timeout 30 tail --pid="$pid" -f /dev/null || { echo "the program did not quit" >&2; exit 1; }
wait "$pid" || status=$?
trap - EXIT
if ((status != 0)); then
    echo "the program quit with exit code $status" >&2
    exit 1
fi

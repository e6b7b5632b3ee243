#!/usr/bin/env bash
# Runs a program on a virtual X screen of the given size with a window manager
# (openbox) that frames and places its windows, as a desktop would.
# Usage: under-window-manager.sh WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
set -euo pipefail
size=$1
shift
for tool in xvfb-run openbox; do
    command -v "$tool" >/dev/null || { echo "under-window-manager.sh: $tool is needed" >&2; exit 2; }
done
export UNDER_WM_PROGRAM=$1
shift
exec xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    manager=$!
    # The manager announces itself on the root window once it runs.
    for _ in $(seq 50); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
            break
        fi
        sleep 0.1
    done
    status=0
    "$UNDER_WM_PROGRAM" "$@" || status=$?
    kill "$manager" 2>/dev/null || true
    exit $status
' under-window-manager "$@"

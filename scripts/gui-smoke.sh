#!/usr/bin/env bash
# Smoke run of the real vantrel-gui: a simulated bootloader served on a Unix socket by
# `vantrel simulate`, the dialog connected to it under a virtual X server for a few
# seconds, and a screenshot.
#
# Usage: scripts/gui-smoke.sh [--seconds N] [--window-only] BUILD_DIR OUTPUT.png
#   BUILD_DIR      a build tree with src/cli/vantrel and src/app/vantrel-gui
#   OUTPUT.png     where the screenshot goes
#   --seconds N    how long the dialog runs before the shot (default 4)
#   --window-only  shoot the dialog alone instead of the whole screen
#
# Fails when a program is missing or ends early, when the dialog never appears, or when
# no screenshot was written. Needs xvfb-run (xvfb and xauth) and import (imagemagick).
set -euo pipefail

seconds=4
window_only=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
        --window-only) window_only=1; shift ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "gui-smoke.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [[ $# -ne 2 ]]; then
    echo "usage: gui-smoke.sh [--seconds N] [--window-only] BUILD_DIR OUTPUT.png" >&2
    exit 2
fi
build=$1
output=$2
vantrel=$build/src/cli/vantrel
gui=$build/src/app/vantrel-gui
for program in "$vantrel" "$gui"; do
    if [[ ! -x $program ]]; then
        echo "gui-smoke.sh: $program is missing; build $build first" >&2
        exit 2
    fi
done
for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || { echo "gui-smoke.sh: $tool is needed" >&2; exit 2; }
done
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
rm -f "$output"

work=$(mktemp -d)
simulator=
cleanup() {
    if [[ -n $simulator ]]; then
        kill "$simulator" 2>/dev/null || true
        wait "$simulator" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

socket=$work/rx4.sock
"$vantrel" simulate --listen "$socket" --options fast --quiet &
simulator=$!
for _ in $(seq 100); do
    [[ -S $socket ]] && break
    kill -0 "$simulator" 2>/dev/null || { echo "gui-smoke.sh: vantrel simulate ended" >&2; exit 1; }
    sleep 0.1
done
[[ -S $socket ]] || { echo "gui-smoke.sh: no socket from vantrel simulate" >&2; exit 1; }

# The part that needs the X server; its exit status is the run's.
cat >"$work/under-x.sh" <<'EOF'
set -euo pipefail
gui=$1 socket=$2 output=$3 seconds=$4 window_only=$5
unset QT_QPA_PLATFORM
"$gui" --device "socket:$socket" &
dialog=$!
stop() { kill "$dialog" 2>/dev/null || true; wait "$dialog" 2>/dev/null || true; }
trap stop EXIT
# import finds a window by its title. Without one it waits for a click instead of
# failing, so every call is bounded.
title="Korvane RX4 upgrade"
shown=0
for _ in $(seq 15); do
    sleep 0.5
    kill -0 "$dialog" 2>/dev/null || { echo "gui-smoke.sh: vantrel-gui ended early" >&2; exit 1; }
    if timeout 5 import -window "$title" "$output" 2>/dev/null; then
        shown=1
        break
    fi
done
rm -f "$output"
[[ $shown == 1 ]] || { echo "gui-smoke.sh: the dialog never appeared" >&2; exit 1; }
sleep "$seconds"
kill -0 "$dialog" 2>/dev/null || { echo "gui-smoke.sh: vantrel-gui ended early" >&2; exit 1; }
if [[ $window_only == 1 ]]; then
    timeout 30 import -window "$title" "$output"
else
    timeout 30 import -window root "$output"
fi
EOF
xvfb-run --auto-servernum --server-args="-screen 0 1024x640x24" \
    bash "$work/under-x.sh" "$gui" "$socket" "$output" "$seconds" "$window_only"

if [[ ! -s $output ]]; then
    echo "gui-smoke.sh: no screenshot at $output" >&2
    exit 1
fi
echo "gui-smoke.sh: screenshot in $output"

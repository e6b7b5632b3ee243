#!/usr/bin/env bash
# A station left running: 32 simulated slots whose boards come and go (each board is
# flashed, leaves, and a fresh one arrives; a few lose replies), for SECONDS of work
# (600 by default). Targets: no unit lost or logged twice (every unit the station
# reported is one row of its log, and no more), peak memory flat after the first minute,
# and a station with no board plugged in idle (at most 0.5 % of one core, measured over
# 30 s with --device hid on a machine with no RX4).
#
#   bench/station-soak.sh [--seconds N] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel. Uses a
# fresh HOME and XDG_CONFIG_HOME and no VANTREL_* settings.
set -euo pipefail

seconds=600
usage() {
    echo "usage: $0 [--seconds N] VANTREL" >&2
    exit 2
}
while [[ $# -gt 0 ]]; do
    case "$1" in
    --seconds) [[ $# -ge 2 ]] || usage; seconds="$2"; shift 2 ;;
    -*) usage ;;
    *) break ;;
    esac
done
[[ $# -eq 1 ]] || usage
vantrel="$(realpath "$1")"
[[ -x "$vantrel" ]] || { echo "not an executable: $1" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"

work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
unset VANTREL_SEED VANTREL_START_WORD

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

echo "binary:  $vantrel"
echo "cores:   $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Boards coming and going on 32 slots.
"$vantrel" station "$here/examples/rx4-demo.hex" --log "$work/units.db" --json \
    --device "sim:count=32,return_after=300,new_board,drop_in=0.002" >"$work/events.jsonl" \
    2>"$work/stderr" &
pid=$!
peak_first_minute=0
peak_after=0
for ((t = 0; t < seconds; t += 5)); do
    sleep 5
    kill -0 "$pid" 2>/dev/null || { echo "the station ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
    rss=$(rss_kb "$pid")
    if ((t < 60)); then
        ((rss > peak_first_minute)) && peak_first_minute=$rss
    else
        ((rss > peak_after)) && peak_after=$rss
    fi
done
kill -TERM "$pid"
wait "$pid" || true
pid=
reported=$(grep -c '"event":"unit"' "$work/events.jsonl" || true)
passed=$(grep '"event":"unit"' "$work/events.jsonl" | grep -c '"ok":true' || true)
logged=$("$vantrel" station report "$work/units.db" --csv | tail -n +2 | grep -c . || true)
echo "slots:   32, ${seconds} s: $reported units reported ($passed passed), $logged in the log"
awk -v a="$peak_first_minute" -v b="$peak_after" \
    'BEGIN { printf "memory:  peak %.1f MB in the first minute, %.1f MB after it\n", a / 1024, b / 1024 }'
status=0
if [[ $reported != "$logged" || $reported == 0 ]]; then
    echo "FAIL: the log does not hold exactly the units reported" >&2
    status=1
fi
if ((seconds > 60 && peak_after > peak_first_minute + peak_first_minute / 10)); then
    echo "FAIL: memory grew by more than 10 % after the first minute" >&2
    status=1
fi

# 2. Idle: no board anywhere.
"$vantrel" station "$here/examples/rx4-demo.hex" --log "$work/idle.db" --json --device hid \
    >/dev/null 2>&1 &
pid=$!
sleep 2
before=$(cpu_ticks "$pid")
sleep 30
after=$(cpu_ticks "$pid")
kill -TERM "$pid"
wait "$pid" || true
pid=
hz=$(getconf CLK_TCK)
idle=$(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", t * 100 / hz / 30 }')
echo "idle:    $idle % of one core with no board plugged in"
if awk -v i="$idle" 'BEGIN { exit !(i > 0.5) }'; then
    echo "FAIL: idle above 0.5 %" >&2
    status=1
fi
exit $status

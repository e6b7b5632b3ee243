#!/usr/bin/env bash
# A station's slots work side by side: 32 simulated boards, each in a slot of its own and
# with the simulator's real timing, take no longer than one board alone. Target: the
# median of 32 slots at most 1.02 x the median of one (each from the command's start to
# its exit, every unit logged).
#
#   bench/station-slots.sh [--runs N] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel. Uses a
# fresh HOME and XDG_CONFIG_HOME and no VANTREL_* settings.
set -euo pipefail

runs=5
usage() {
    echo "usage: $0 [--runs N] VANTREL" >&2
    exit 2
}
while [[ $# -gt 0 ]]; do
    case "$1" in
    --runs) [[ $# -ge 2 ]] || usage; runs="$2"; shift 2 ;;
    -*) usage ;;
    *) break ;;
    esac
done
[[ $# -eq 1 ]] || usage
vantrel="$(realpath "$1")"
[[ -x "$vantrel" ]] || { echo "not an executable: $1" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
unset VANTREL_SEED VANTREL_START_WORD

# Milliseconds of one station run of `slots` boards, one each, until all are logged.
station_ms() {
    local slots=$1 start end
    rm -f "$work/units.db"*
    start=$(date +%s%N)
    "$vantrel" station "$here/examples/rx4-demo.hex" --device "sim:count=$slots" \
        --units "$slots" --log "$work/units.db" --json >"$work/events.jsonl" 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s%N)
    local logged
    logged=$("$vantrel" station report "$work/units.db" --csv | tail -n +2 | grep -c completed || true)
    [[ $logged == "$slots" ]] || { echo "FAIL: $logged of $slots units completed" >&2; exit 1; }
    echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "binary:  $vantrel"
echo "cores:   $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
one=$(for ((i = 0; i < runs; ++i)); do station_ms 1; done | median)
many=$(for ((i = 0; i < runs; ++i)); do station_ms 32; done | median)
ratio=$(awk -v a="$many" -v b="$one" 'BEGIN { printf "%.3f", a / b }')
echo "1 slot:   $one ms (median of $runs)"
echo "32 slots: $many ms (median of $runs), $ratio x one slot (target: at most 1.02)"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.02) }' && { echo "FAIL: above 1.02" >&2; exit 1; }
exit 0

#!/usr/bin/env bash
# A station's slots work side by side: 32 simulated boards, each in a slot of its own and
# with the simulator's real timing, take no longer than one board alone. Target: the
# median of 32 slots at most 1.02 x the median of one (each from the command's start to
# its exit, every unit logged). The two take turns, so that a machine that grows busy
# weighs on both alike.
#
#   bench/station-slots.sh [--runs N] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel. Uses a
# fresh HOME and XDG_CONFIG_HOME and no VANTREL_* settings.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

runs=5
bench_usage "[--runs N] VANTREL"
bench_options --runs runs -- "$@"
bench_vantrel "${bench_args[@]}"
bench_count "$runs"
bench_scratch

# Milliseconds of one station run of `slots` boards, one each, until all are logged.
station_ms() {
    local slots=$1 ms logged
    rm -f "$work/units.db"*
    ms=$(bench_ms "$vantrel" station "$bench_root/examples/rx4-demo.hex" --device "sim:count=$slots" \
        --units "$slots" --log "$work/units.db" --json)
    logged=$("$vantrel" station report "$work/units.db" --csv | tail -n +2 | grep -c completed || true)
    [[ $logged == "$slots" ]] || { echo "FAIL: $logged of $slots units completed" >&2; exit 1; }
    echo "$ms"
}

bench_header
for ((i = 0; i < runs; ++i)); do
    echo "1 $(station_ms 1)"
    echo "32 $(station_ms 32)"
done >"$work/times"
one=$(awk '$1 == 1 { print $2 }' "$work/times" | bench_median)
many=$(awk '$1 == 32 { print $2 }' "$work/times" | bench_median)
ratio=$(awk -v a="$many" -v b="$one" 'BEGIN { printf "%.3f", a / b }')
echo "1 slot:   $one ms (median of $runs)"
echo "32 slots: $many ms (median of $runs), $ratio x one slot (target: at most 1.02)"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.02) }' && { echo "FAIL: above 1.02" >&2; exit 1; }
exit 0

#!/usr/bin/env bash
# What publishing costs a station: the 32-slot run of station-slots.sh (32 simulated
# boards with the simulator's real timing, one unit each, every unit logged) with and
# without --publish to Debian's mosquitto on a loopback port (its default settings), the
# two taking turns. The time per unit is the run's, from the command's start to its last
# unit logged, over its 32 units; the time to the exit (the shift's end: the publisher's
# drain, the summary) is shown beside it. A run with --publish counts only when the broker
# acknowledged every unit. Target: at most 1 % more time per unit with publishing.
#
#   bench/station-publish.sh [--runs N] VANTREL
#
# VANTREL is the CLI binary of a Release build with publishing (Linux), e.g.
# build/release/src/cli/vantrel. Uses a fresh HOME and XDG_CONFIG_HOME and no VANTREL_*
# settings.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

runs=7
bench_usage "[--runs N] VANTREL"
bench_options --runs runs -- "$@"
bench_vantrel "${bench_args[@]}"
bench_count "$runs"
bench_need python3 sqlite3
broker=/usr/sbin/mosquitto
[[ -x $broker ]] || { echo "Debian's mosquitto is needed for a local broker" >&2; exit 2; }
bench_scratch

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
"$broker" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
broker_pid=$!
bench_on_exit "kill $broker_pid 2>/dev/null"
python3 - "$port" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit("the broker did not start")
PY

slots=32
# One 32-slot station run, with the options given: "UNITS EXIT", the milliseconds from the
# command's start to its last unit's event (every unit logged and counted) and to its exit
# (the publisher's drain and the shift's summary after it).
station_ms() {
    rm -f "$work/units.db"*
    python3 - "$vantrel" station "$bench_root/examples/rx4-demo.hex" --device "sim:count=$slots" \
        --units "$slots" --log "$work/units.db" --json "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
station = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, text=True)
last = None
for line in station.stdout:
    if '"event":"unit"' in line:
        last = time.perf_counter()
if station.wait() != 0 or last is None:
    sys.exit("the station failed")
end = time.perf_counter()
print(round((last - start) * 1000), round((end - start) * 1000))
PY
    [[ $(sqlite3 "$work/units.db" "SELECT count(*) FROM units WHERE outcome = 'completed'") == "$slots" ]] ||
        { echo "FAIL: not every unit completed" >&2; exit 1; }
    if [[ $# -gt 0 && $(sqlite3 "$work/units.db" "SELECT count(*) FROM units WHERE published_at IS NULL") != 0 ]]; then
        echo "FAIL: the broker did not acknowledge every unit" >&2
        exit 1
    fi
}

bench_header
echo "broker:  $broker on 127.0.0.1:$port"
for ((i = 0; i < runs; ++i)); do
    echo "plain $(station_ms)"
    echo "publish $(station_ms --publish "mqtt://127.0.0.1:$port")"
done >"$work/times"
median_of() { awk -v kind="$1" -v column="$2" '$1 == kind { print $column }' "$work/times" | bench_median; }
plain=$(median_of plain 2)
publish=$(median_of publish 2)
plain_exit=$(median_of plain 3)
publish_exit=$(median_of publish 3)
ratio=$(awk -v a="$publish" -v b="$plain" 'BEGIN { printf "%.4f", a / b }')
awk -v p="$plain" -v q="$publish" -v pe="$plain_exit" -v qe="$publish_exit" -v n="$slots" \
    -v runs="$runs" -v r="$ratio" 'BEGIN {
    printf "to the last unit, without --publish: %d ms (median of %d), %.1f ms per unit\n", p, runs, p / n
    printf "to the last unit, with --publish:    %d ms (median of %d), %.1f ms per unit, %+.1f %% (target: at most +1 %%)\n",
           q, runs, q / n, (r - 1) * 100
    printf "to the exit (the drain and summary): %d ms without, %d ms with --publish\n", pe, qe
}'
awk -v r="$ratio" 'BEGIN { exit !(r > 1.01) }' && { echo "FAIL: publishing adds more than 1 %" >&2; exit 1; }
exit 0

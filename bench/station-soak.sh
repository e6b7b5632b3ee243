#!/usr/bin/env bash
# A station left running. Four parts:
#  1. Real time: 32 simulated slots whose boards come and go (each board is flashed,
#     leaves, and a fresh one arrives; a few lose replies), with the simulator's realistic
#     timing, for SECONDS (600 by default). Targets: no unit lost or logged twice (every
#     unit the station reported is one row of its log, and no more), and peak memory flat
#     after the first minute (at most 10 % above it). Its units per second are the line's
#     rate.
#  2. An hour of the line: as many units as part 1's rate makes in an hour (or --units N),
#     on the same 32 slots with the simulator's fast timing and no faults, so that it
#     takes minutes (a board whose last report is lost stays in the bootloader, and is
#     rightly not flashed again: the 32 boards, of one seed, all do that at once after
#     311 units).
#     Resident memory every --every seconds; target: after the first tenth of the units,
#     never more than 10 % above the peak of that tenth.
#  3. The same hour publishing to a broker that is away (--publish to a local port where
#     nothing listens): every unit waits in the log, the outbox, and at most a bounded
#     number in memory. The same target.
#  4. Idle: a station with no board plugged in, at most 0.5 % of one core, measured over
#     30 s with --device hid on a machine with no RX4.
#
#   bench/station-soak.sh [--seconds N] [--units N] [--every S] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel. Uses a
# fresh HOME and XDG_CONFIG_HOME and no VANTREL_* settings.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

seconds=600
units=""
every=10
bench_usage "[--seconds N] [--units N] [--every S] VANTREL"
bench_options --seconds seconds --units units --every every -- "$@"
bench_vantrel "${bench_args[@]}"
bench_count "$seconds"
bench_count "$every"
[[ -z $units ]] || bench_count "$units"
bench_need python3
bench_scratch
pid=""
# shellcheck disable=SC2016 # expanded at the exit
bench_on_exit '[[ -z $pid ]] || kill "$pid" 2>/dev/null'
firmware="$bench_root/examples/rx4-demo.hex"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
status=0

bench_header

# 1. Boards coming and going on 32 slots, in real time.
"$vantrel" station "$firmware" --log "$work/units.db" --json \
    --device "sim:count=32,return_after=300,new_board,drop_in=0.002" >"$work/events.jsonl" \
    2>"$work/stderr" &
pid=$!
peak_first_minute=0
peak_after=0
for ((t = 0; t < seconds; t += 5)); do
    sleep 5
    kill -0 "$pid" 2>/dev/null || { echo "the station ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
    rss=$(bench_rss_kb "$pid")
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
if [[ $reported != "$logged" || $reported == 0 ]]; then
    echo "FAIL: the log does not hold exactly the units reported" >&2
    status=1
fi
if ((seconds > 60 && peak_after > peak_first_minute + peak_first_minute / 10)); then
    echo "FAIL: memory grew by more than 10 % after the first minute" >&2
    status=1
fi
if [[ -z $units ]]; then
    units=$((reported * 3600 / seconds))
fi
echo "an hour: $units units at the rate of part 1"

# hour TAG [STATION OPTIONS]...: one hour's units at the fast timing, in the background;
# resident memory every `every` seconds with the units ended so far, in $work/TAG.rss, and
# the outcome (0: ended well) in $work/TAG.status.
hour() {
    local tag=$1 station rss ended start
    shift
    start=$(date +%s)
    "$vantrel" station "$firmware" --log "$work/$tag.db" --json --units "$units" \
        --device "sim:count=32,fast,return_after=1,new_board" "$@" \
        >"$work/$tag.jsonl" 2>"$work/$tag.stderr" &
    station=$!
    trap 'kill "$station" 2>/dev/null' EXIT
    : >"$work/$tag.rss"
    while kill -0 "$station" 2>/dev/null; do
        sleep "$every"
        rss=$(bench_rss_kb "$station")
        ((rss > 0)) || break
        ended=$(grep -c '"event":"unit"' "$work/$tag.jsonl" || true)
        echo "$(($(date +%s) - start)) $ended $rss" >>"$work/$tag.rss"
    done
    wait "$station"
    echo $? >"$work/$tag.status"
}

# What an hour's run shows, and its targets: every unit ended, and after the first tenth of
# them the median and the peak of resident memory in the last half at most 10 % above
# those of the half before it (a sample taken between sessions is far below the others).
hour_report() {
    local tag=$1 title=$2 ended
    echo "$title:"
    if [[ $(cat "$work/$tag.status") != 0 ]]; then
        echo "FAIL: the station failed:" >&2
        cat "$work/$tag.stderr" >&2
        status=1
        return
    fi
    ended=$(grep -c '"event":"unit"' "$work/$tag.jsonl" || true)
    awk -v units="$units" -v ended="$ended" '
        { t[NR] = $1; n[NR] = $2; r[NR] = $3 / 1024 }
        END {
            printf "    seconds    units   RSS MB\n"
            for (i = 1; i <= NR; ++i) printf "    %7d %8d %8.1f\n", t[i], n[i], r[i]
            first = 0
            for (i = 1; i <= NR; ++i) if (first == 0 && n[i] * 10 >= units) first = i
            if (first == 0 || NR - first < 3) { print "    too few samples after the first tenth"; exit 1 }
            middle = int((first + NR) / 2)
            m1 = median(r, first, middle); m2 = median(r, middle + 1, NR)
            hi1 = hi2 = 0
            for (i = first; i <= middle; ++i) if (r[i] > hi1) hi1 = r[i]
            for (i = middle + 1; i <= NR; ++i) if (r[i] > hi2) hi2 = r[i]
            printf "    %d of %d units; after the first tenth: median %.1f MB, peak %.1f MB; in the last half: median %.1f MB, peak %.1f MB\n",
                   ended, units, m1, hi1, m2, hi2
            exit !(ended == units && m2 <= 1.1 * m1 && hi2 <= 1.1 * hi1)
        }
        function median(v, from, to,   k, n, i, j, t, w) {
            n = 0
            for (k = from; k <= to; ++k) w[++n] = v[k]
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && w[j - 1] > w[j]; --j) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
            return n % 2 ? w[(n + 1) / 2] : (w[n / 2] + w[n / 2 + 1]) / 2
        }' "$work/$tag.rss" || {
        echo "FAIL: not every unit ended, or memory grew after the first tenth" >&2
        status=1
    }
}

# 2 and 3, side by side: an hour of the line, and the same with the broker away (a local
# port that nothing listens on).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
hour line &
line_job=$!
hour away --publish "mqtt://127.0.0.1:$port" --publish-drain 1 &
away_job=$!
bench_on_exit "kill $line_job $away_job 2>/dev/null"
wait "$line_job" "$away_job" || true
hour_report line "an hour of the line"
hour_report away "an hour, the broker away (mqtt://127.0.0.1:$port)"
waiting=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM units WHERE published_at IS NULL").fetchone()[0])' \
    "$work/away.db")
echo "    $waiting units waiting in the log for the broker"
if ((waiting != units)); then
    echo "FAIL: the outbox holds $waiting units, not the $units the hour made" >&2
    status=1
fi

# 4. Idle: no board anywhere.
"$vantrel" station "$firmware" --log "$work/idle.db" --json --device hid >/dev/null 2>&1 &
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

#!/usr/bin/env bash
# `vantrel station report` on a log of 100 000 units (32 slots, a shift's worth of hours,
# a few failures of several causes) against the sqlite3 shell running the same queries
# on the same file. Target: the report's median at most 1.2 x the shell's, each from the
# command's start to its exit.
#
#   bench/station-report.sh [--runs N] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel; the
# sqlite3 shell must be on the PATH. Uses a fresh HOME and XDG_CONFIG_HOME.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

runs=11
bench_usage "[--runs N] VANTREL"
bench_options --runs runs -- "$@"
bench_vantrel "${bench_args[@]}"
bench_count "$runs"
bench_need sqlite3
bench_scratch
log="$work/units.db"

# A log the station made, then grown to 100 000 units like the first.
"$vantrel" station "$bench_root/examples/rx4-demo.hex" --device sim:fast --units 1 --log "$log" \
    --json >/dev/null
sqlite3 "$log" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO units (time, host, slot, firmware, firmware_bytes, window_start, window_length,
                   crc, outcome, step, cause, bytes, duration_ms, bootloader, station, run,
                   serial)
SELECT strftime('%Y-%m-%dT%H:%M:%fZ', '2026-12-16 06:00:00', '+' || (i * 0.3) || ' seconds'),
       host, 'usb:1-' || (i % 32 + 1), firmware, firmware_bytes, window_start, window_length,
       crc,
       CASE WHEN i % 97 = 0 THEN 'removed' WHEN i % 89 = 0 THEN 'no_reply'
            WHEN i % 251 = 0 THEN 'verification_failed' ELSE 'completed' END,
       CASE WHEN i % 97 = 0 THEN 'program' WHEN i % 89 = 0 THEN 'erase' ELSE 'verify' END,
       CASE WHEN i % 97 = 0 OR i % 89 = 0 OR i % 251 = 0 THEN 'Programming failed!' END,
       bytes, duration_ms, bootloader, station, run, 'SN' || i
FROM n, (SELECT * FROM units LIMIT 1);
SQL
[[ $(sqlite3 "$log" 'SELECT count(*) FROM units') == 100000 ]] || { echo "no 100 000 units" >&2; exit 1; }

# What the report asks, as it asks it.
queries="SELECT slot, count(*), sum(outcome IN ('completed', 'already_up_to_date')), min(time), max(time) FROM units GROUP BY slot;
SELECT outcome, step, count(*) AS n FROM units WHERE outcome NOT IN ('completed', 'already_up_to_date') GROUP BY outcome, step ORDER BY n DESC, outcome, step;"

"$vantrel" station report "$log" | grep -q '^Units:      100000$' ||
    { echo "FAIL: the report does not count 100 000 units" >&2; exit 1; }
bench_header
shell=$(for ((i = 0; i < runs; ++i)); do bench_ms sqlite3 -readonly "$log" "$queries"; done | bench_median)
report=$(for ((i = 0; i < runs; ++i)); do bench_ms "$vantrel" station report "$log"; done | bench_median)
json=$(for ((i = 0; i < runs; ++i)); do bench_ms "$vantrel" station report "$log" --json; done | bench_median)
ratio=$(awk -v a="$report" -v b="$shell" 'BEGIN { printf "%.3f", a / b }')
echo "sqlite3 shell, the same queries: $shell ms (median of $runs)"
echo "station report:                  $report ms, $ratio x the shell (target: at most 1.2)"
echo "station report --json:           $json ms"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }' && { echo "FAIL: above 1.2" >&2; exit 1; }
exit 0

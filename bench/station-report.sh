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

runs=11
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
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
unset VANTREL_SEED VANTREL_START_WORD
log="$work/units.db"

# A log the station made, then grown to 100 000 units like the first.
"$vantrel" station "$here/examples/rx4-demo.hex" --device sim:fast --units 1 --log "$log" \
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

ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$vantrel" station report "$log" | grep -q '^Units:      100000$' ||
    { echo "FAIL: the report does not count 100 000 units" >&2; exit 1; }
echo "binary:  $vantrel"
echo "cores:   $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
shell=$(for ((i = 0; i < runs; ++i)); do ms sqlite3 -readonly "$log" "$queries"; done | median)
report=$(for ((i = 0; i < runs; ++i)); do ms "$vantrel" station report "$log"; done | median)
json=$(for ((i = 0; i < runs; ++i)); do ms "$vantrel" station report "$log" --json; done | median)
ratio=$(awk -v a="$report" -v b="$shell" 'BEGIN { printf "%.3f", a / b }')
echo "sqlite3 shell, the same queries: $shell ms (median of $runs)"
echo "station report:                  $report ms, $ratio x the shell (target: at most 1.2)"
echo "station report --json:           $json ms"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }' && { echo "FAIL: above 1.2" >&2; exit 1; }
exit 0

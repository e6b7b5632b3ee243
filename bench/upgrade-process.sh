#!/usr/bin/env bash
# Measures whole `vantrel upgrade --device sim FILE` processes: peak resident memory and
# wall time, on a 256 KiB image and on a full 1 MiB image. Target: 30 MB.
#
#   bench/upgrade-process.sh [--device SPEC] [--maker PATH] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel.
# The device defaults to the in-process simulator with its realistic timing, so the runs
# take about 10 s and 40 s; --device sim:fast gives the memory figures in a second.
# The file maker defaults to bench/vantrel_bench_makefile of the same build tree.
# Runs use a fresh HOME and XDG_CONFIG_HOME and no VANTREL_* settings, so the default
# cipher settings apply. The link bound and the ratio to it are measured in process by
# vantrel_upgrade_bench (bench/upgrade).
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

device="sim"
maker=""
bench_usage "[--device SPEC] [--maker PATH] VANTREL"
bench_options --device device --maker maker -- "$@"
bench_vantrel "${bench_args[@]}"
bench_maker "$maker"
bench_need_time

# Far above what a realistic 1 MiB upgrade takes; a stuck run ends here.
limit_seconds=300
bench_scratch

bench_header
echo "device:  $device"
worst=0
for kib in 256 1024; do
    firmware="$work/image-${kib}k.hex"
    "$maker" --bytes $((kib * 1024)) "$firmware"
    # %M: peak resident set in KiB; %e: wall seconds; %U %S: CPU seconds.
    if ! timeout "$limit_seconds" "$timer" -f '%M %e %U %S' -o "$work/usage" \
        "$vantrel" upgrade --device "$device" "$firmware" >"$work/out" 2>&1; then
        echo "vantrel upgrade failed on the ${kib} KiB image:" >&2
        cat "$work/out" >&2
        exit 1
    fi
    grep -q '^Programming completed!$' "$work/out" || {
        echo "vantrel upgrade did not complete on the ${kib} KiB image:" >&2
        cat "$work/out" >&2
        exit 1
    }
    read -r peak wall user system < <(tail -n 1 "$work/usage")
    ((peak > worst)) && worst=$peak
    awk -v kib="$kib" -v bytes="$(stat -c %s "$firmware")" -v peak="$peak" -v wall="$wall" \
        -v cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" 'BEGIN {
        printf "%5d KiB image (%d bytes enciphered): wall %.2f s, cpu %.2f s, peak resident %d KiB (%.1f MB)\n",
               kib, bytes, wall, cpu, peak, peak * 1024 / 1e6
    }'
done
awk -v kib="$worst" 'BEGIN {
    mb = kib * 1024 / 1e6
    printf "memory:  peak resident %.1f MB at most  (target <= 30 MB: %s)\n", mb, mb <= 30 ? "met" : "MISSED"
}'

#!/usr/bin/env bash
# Upgrades 1, 8 and 32 simulated devices at once in one `vantrel upgrade` process, each
# with the realistic timing model and a 256 KiB image, and sets the figures against
# one device's. Targets: wall time at most 1.15 x one device's; less than 10 MB of peak
# resident memory per additional device. CPU per device is reported.
#
#   bench/many-devices.sh [--counts "1 8 32"] [--maker PATH] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel; the
# file maker defaults to bench/vantrel_bench_makefile of the same build tree. Each run
# takes about as long as one device's upgrade (some 10 s). Runs use a fresh HOME and
# XDG_CONFIG_HOME and no VANTREL_* settings, so the default cipher settings apply.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

counts="1 8 32"
maker=""
bench_usage "[--counts \"1 8 32\"] [--maker PATH] VANTREL"
bench_options --counts counts --maker maker -- "$@"
bench_vantrel "${bench_args[@]}"
bench_maker "$maker"
bench_need_time
limit_seconds=300
bench_scratch

firmware="$work/image-256k.hex"
"$maker" --bytes $((256 * 1024)) "$firmware"
bench_header
echo "image:   256 KiB, $(stat -c %s "$firmware") bytes enciphered; devices: sim (realistic timing)"

base_wall=""
base_peak=""
status=0
for n in $counts; do
    if ! timeout "$limit_seconds" "$timer" -f '%M %e %U %S' -o "$work/usage" \
        "$vantrel" upgrade --device "sim:count=$n" "$firmware" --quiet >"$work/out" 2>&1; then
        echo "vantrel upgrade of $n devices failed:" >&2
        cat "$work/out" >&2
        exit 1
    fi
    read -r peak wall user system < <(tail -n 1 "$work/usage")
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
    if [[ -z "$base_wall" ]]; then
        base_wall=$wall
        base_peak=$peak
    fi
    awk -v n="$n" -v wall="$wall" -v cpu="$cpu" -v peak="$peak" -v bw="$base_wall" \
        -v bp="$base_peak" 'BEGIN {
        ratio = wall / bw
        printf "%3d device(s): wall %6.2f s (%.3f x one device), cpu %6.2f s (%.3f s per device), peak resident %7.1f MB",
               n, wall, ratio, cpu, cpu / n, peak * 1024 / 1e6
        if (n > 1) {
            per = (peak - bp) * 1024 / 1e6 / (n - 1)
            printf ", %.2f MB per additional device", per
        }
        printf "\n"
    }'
    if awk -v n="$n" -v wall="$wall" -v bw="$base_wall" -v peak="$peak" -v bp="$base_peak" \
        'BEGIN { exit !(n > 1 && (wall > 1.15 * bw || (peak - bp) * 1024 / 1e6 / (n - 1) >= 10)) }'; then
        echo "         target MISSED (wall <= 1.15 x one device, < 10 MB per additional device)"
        status=1
    fi
done
exit $status

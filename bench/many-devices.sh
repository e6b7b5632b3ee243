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

counts="1 8 32"
maker=""
usage() {
    echo "usage: $0 [--counts \"1 8 32\"] [--maker PATH] VANTREL" >&2
    exit 2
}
while [[ $# -gt 0 ]]; do
    case "$1" in
    --counts) [[ $# -ge 2 ]] || usage; counts="$2"; shift 2 ;;
    --maker) [[ $# -ge 2 ]] || usage; maker="$2"; shift 2 ;;
    -*) usage ;;
    *) break ;;
    esac
done
[[ $# -eq 1 ]] || usage
vantrel="$(realpath "$1")"
[[ -x "$vantrel" ]] || { echo "not an executable: $1" >&2; exit 2; }
if [[ -z "$maker" ]]; then
    maker="$(dirname "$vantrel")/../../bench/vantrel_bench_makefile"
fi
[[ -x "$maker" ]] || { echo "file maker not found: $maker (build vantrel_bench_makefile)" >&2; exit 2; }
timer=/usr/bin/time
[[ -x "$timer" ]] || { echo "GNU time is needed for peak memory (Debian package: time)" >&2; exit 2; }
limit_seconds=300

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
unset VANTREL_SEED VANTREL_START_WORD

firmware="$work/image-256k.hex"
"$maker" --bytes $((256 * 1024)) "$firmware"
echo "binary:  $vantrel"
echo "image:   256 KiB, $(stat -c %s "$firmware") bytes enciphered; devices: sim (realistic timing)"
echo "cores:   $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"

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

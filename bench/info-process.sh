#!/usr/bin/env bash
# Measures the whole `vantrel info FILE` process on a full 1 MiB firmware image: wall
# time and peak resident memory per run. Targets: 50 ms and 20 MB. When srec_cat is
# installed, it also times srec_cat computing the same window CRC from the plain file,
# the same way, and reports how many times faster vantrel is (target: at least 5).
#
#   bench/info-process.sh [--runs N] [--maker PATH] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel.
# The file maker defaults to bench/vantrel_bench_makefile of the same build tree.
# Runs use a fresh HOME and XDG_CONFIG_HOME and no VANTREL_* settings, so the default
# cipher settings apply.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

runs=20
maker=""
bench_usage "[--runs N] [--maker PATH] VANTREL"
bench_options --runs runs --maker maker -- "$@"
bench_vantrel "${bench_args[@]}"
bench_maker "$maker"
bench_count "$runs"
bench_need_time
bench_need python3
bench_scratch

firmware="$work/full-image.hex"
"$maker" "$firmware"
echo "file:    $(stat -c %s "$firmware") bytes, enciphered, 65,536 data records"
echo "binary:  $vantrel"

# One run first: it must succeed, and it warms the page cache for the timed runs.
if ! "$vantrel" info "$firmware" >"$work/info.out" 2>&1; then
    echo "vantrel info failed:" >&2
    cat "$work/info.out" >&2
    exit 1
fi
echo "output of the first run:"
sed 's/^/    /' "$work/info.out"

# The same window CRC by srec_cat, from the plain text: filled with the erased value,
# cropped to the window vantrel reports, CRC-16/XMODEM appended and dumped.
srec=()
if command -v srec_cat >/dev/null; then
    "$vantrel" decrypt "$firmware" -o "$work/plain.hex" >/dev/null
    start="$(sed -n 's/^window start: *0x9\(.*\)$/0x1\1/p' "$work/info.out")"
    length="$(sed -n 's/^window length: *\(0x[0-9A-F]*\).*$/\1/p' "$work/info.out")"
    end="$(printf '0x%X' $((start + length)))"
    srec=(srec_cat "$work/plain.hex" -intel -fill 0xFF "$start" "$end" -crop "$start" "$end"
          -CRC16_Big_Endian "$end" -XMODEM -crop "$end" $((end + 2)) -o - -hex-dump)
    echo "srec_cat: $("${srec[@]}" | sed 's/ *#.*$//')  (the window CRC, for comparison)"
fi

# Wall time: spawned straight from python and reaped with wait4, stdout discarded. The
# two programs take turns, so that a busy machine weighs on both alike.
python3 - "$runs" "$vantrel" "$firmware" "${srec[@]}" <<'PY'
import os, shutil, statistics, sys, time

runs = int(sys.argv[1])
commands = {"vantrel": [sys.argv[2], "info", sys.argv[3]]}
if len(sys.argv) > 4:
    commands["srec_cat"] = [shutil.which(sys.argv[4])] + sys.argv[5:]
quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
walls = {name: [] for name in commands}
cpus = {name: [] for name in commands}
for _ in range(runs):
    for name, argv in commands.items():
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=quiet)
        _, status, usage = os.wait4(pid, 0)
        walls[name].append((time.perf_counter() - start) * 1000.0)
        cpus[name].append((usage.ru_utime + usage.ru_stime) * 1000.0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{name} failed during the timed runs")
wall = statistics.median(walls["vantrel"])
print(f"runs:    {runs}")
print(f"wall:    median {wall:.1f} ms, min {min(walls['vantrel']):.1f} ms, "
      f"max {max(walls['vantrel']):.1f} ms  (target <= 50 ms: {'met' if wall <= 50.0 else 'MISSED'})")
# On a busy machine the wall time waits for a core; the CPU time does not.
print(f"cpu:     median {statistics.median(cpus['vantrel']):.1f} ms user+system")
if "srec_cat" in commands:
    other = statistics.median(walls["srec_cat"])
    ratio = other / wall
    print(f"srec_cat wall: median {other:.1f} ms, cpu median "
          f"{statistics.median(cpus['srec_cat']):.1f} ms user+system")
    print(f"speed-up: vantrel is {ratio:.2f} x faster than srec_cat  "
          f"(target >= 5: {'met' if ratio >= 5.0 else 'MISSED'})")
PY

# Peak memory: from GNU time, which forks from a small process. (A child spawned by
# python inherits python's own high-water mark in ru_maxrss, so it cannot be used.)
peak=0
for _ in 1 2 3 4 5; do
    "$timer" -f %M -o "$work/rss" "$vantrel" info "$firmware" >/dev/null 2>&1
    kib="$(tail -n 1 "$work/rss")"
    ((kib > peak)) && peak=$kib
done
awk -v kib="$peak" 'BEGIN {
    mb = kib * 1024 / 1e6
    printf "memory:  peak resident %d KiB (%.1f MB) over 5 runs  (target <= 20 MB: %s)\n",
           kib, mb, mb <= 20 ? "met" : "MISSED"
}'

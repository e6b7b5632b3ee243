#!/usr/bin/env bash
# Measures the start-up of the whole `vantrel --version` process against an empty C
# program linked to the same shared libraries (the binary's own NEEDED entries, in its
# order), the two taking turns: what vantrel adds to what loading those libraries costs
# any program. Target: at most 1.2 times the empty program's median wall time.
#
# It also lists the shared objects that `vantrel --version` and `vantrel info` load, and
# fails when one of them is a TLS or compression library (libssl, libcrypto, brotli,
# zlib): those are for serving, and neither command serves.
#
#   bench/version-process.sh [--runs N] VANTREL
#
# VANTREL is the CLI binary of a Release build, e.g. build/release/src/cli/vantrel.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/lib/common.sh"

runs=300
bench_usage "[--runs N] VANTREL"
bench_options --runs runs -- "$@"
bench_vantrel "${bench_args[@]}"
bench_count "$runs"
bench_need cc readelf python3
example="$bench_root/examples/rx4-demo.hex"
bench_scratch

# The empty program, linked to exactly what vantrel names, even where the linker would
# otherwise drop a library that no symbol of the program needs.
mapfile -t needed < <(readelf -d "$vantrel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
links=()
for library in "${needed[@]}"; do
    links+=("-l:$library")
done
cc -O2 -o "$work/empty" "$work/empty.c" -Wl,--no-as-needed "${links[@]}"
empty_needed="$(readelf -d "$work/empty" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort)"
if [[ "$empty_needed" != "$(printf '%s\n' "${needed[@]}" | sort)" ]]; then
    echo "the empty program does not link what vantrel links:" >&2
    echo "$empty_needed" >&2
    exit 1
fi
echo "binary:    $vantrel"
echo "libraries: ${needed[*]}"

# What the dynamic loader brings in, libraries' own dependencies included.
loaded() {
    LD_DEBUG=libs "$@" 2>&1 >/dev/null | sed -n 's/.*calling init: //p' | xargs -n1 basename |
        sort -u | tr '\n' ' '
}
unwanted=0
for command in "--version" "info $example"; do
    # shellcheck disable=SC2086 # the command's words
    objects="$(loaded "$vantrel" $command)"
    echo "loads:     vantrel ${command/$example/FILE}: $objects"
    if grep -Eq '(^| )(libssl|libcrypto|libbrotli[a-z]*|libz)\.so' <<<"$objects"; then
        echo "           a TLS or compression library: only serving may need one" >&2
        unwanted=1
    fi
done

# Wall time: spawned straight from python and reaped with wait4, output discarded; the
# two programs take turns, so that a busy machine weighs on both alike.
python3 - "$runs" "$vantrel" "$work/empty" <<'PY'
import os, statistics, sys, time

runs = int(sys.argv[1])
commands = {"vantrel": [sys.argv[2], "--version"], "empty": [sys.argv[3]]}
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
print(f"runs:      {runs} each, in turn")
for name in commands:
    w = walls[name]
    print(f"{name + ':':10} wall median {statistics.median(w):.3f} ms, min {min(w):.3f} ms; "
          f"cpu median {statistics.median(cpus[name]):.3f} ms user+system")
ratio = statistics.median(walls["vantrel"]) / statistics.median(walls["empty"])
print(f"ratio:     vantrel --version takes {ratio:.3f} x the empty program  "
      f"(target <= 1.2: {'met' if ratio <= 1.2 else 'MISSED'})")
PY
exit "$unwanted"

#!/usr/bin/env bash
# The Win32 half of the dialog event-loop benchmark: the native dialog under Wine, on a
# virtual X server for Wine's display driver, from "Loader" through a whole upgrade of a
# full 1 MiB image against the simulator with its realistic timing. Prints the longest
# turn of the dialog's message loop and the five after it, as the Qt half (qt-loop.sh)
# does.
#
# Usage: bench/dialog/win32-loop.sh [LINUX_RELEASE_BUILD]
#   LINUX_RELEASE_BUILD  a Linux build with benchmarks (the "release" preset), whose
#                        vantrel_bench_makefile makes the firmware (default build/release)
#
# Builds the benchmark in the Windows build tree of scripts/windows-ci (build/windows,
# reconfigured with VANTREL_BENCH=ON) and uses its Wine prefix.
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/../lib/common.sh"
root=$bench_root
cd "$root"
linux=$(realpath -m "${1:-build/release}")
build=$root/build/windows
[[ -f $build/build.ninja ]] || { echo "win32-loop: run scripts/windows-ci first" >&2; exit 2; }
makefile=$linux/bench/vantrel_bench_makefile
if [[ ! -x $makefile ]]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target vantrel_bench_makefile
    makefile=$root/build/release/bench/vantrel_bench_makefile
fi
cmake -S "$root" -B "$build" -DVANTREL_BENCH=ON >/dev/null
cmake --build "$build" --target vantrel_win32_dialog_loop_bench

WINE_BUILD=$build
# shellcheck source=scripts/lib/wine-env.sh
source "$root/scripts/lib/wine-env.sh"
bench_scratch_dir
bench_on_exit wine_stop
"$makefile" "$work/fw-1m.hex" >/dev/null
wine_start
# A server started without a display makes no windows: a fresh one, under the X server.
wine_stop
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
    "$1" wineboot -i >/dev/null 2>&1 </dev/null
    "$1" "$2" "$3" </dev/null' _ "$wine" \
    "$(winpath "$build/bench/dialog/vantrel_win32_dialog_loop_bench.exe")" \
    "$(winpath "$work/fw-1m.hex")"

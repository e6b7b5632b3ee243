#!/usr/bin/env bash
# The Qt half of the dialog event-loop benchmark: the dialog on a virtual X server,
# from "Loader" through a whole upgrade of a full 1 MiB image against the simulator with
# its realistic timing. Prints the longest turn of the dialog's event loop and the five
# after it, as the Win32 half (win32-loop.sh) does.
#
# Usage: bench/dialog/qt-loop.sh [RELEASE_BUILD]
#   RELEASE_BUILD  a Linux build with benchmarks (the "release" preset; default
#                  build/release), configured and built here as needed
set -euo pipefail
# shellcheck source=bench/lib/common.sh
source "$(dirname "$0")/../lib/common.sh"
cd "$bench_root"
build=$(realpath -m "${1:-build/release}")
[[ -f $build/build.ninja ]] || cmake --preset release >/dev/null
cmake --build "$build" --target vantrel_dialog_loop_bench vantrel_bench_makefile
# A home of its own: no settings of this machine's user change the cipher.
bench_scratch
"$build/bench/vantrel_bench_makefile" "$work/fw-1m.hex" >/dev/null
XDG_RUNTIME_DIR=$work xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$build/bench/dialog/vantrel_dialog_loop_bench" "$work/fw-1m.hex" </dev/null

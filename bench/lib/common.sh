# Sourced by the bench scripts: what each of them sets up the same way. Defines functions
# and `bench_root` (the source tree) only; a script calls what it needs.
#
#   source "$(dirname "$0")/lib/common.sh"
#   bench_usage "[--runs N] VANTREL"
#   bench_options --runs runs -- "$@"     # sets $runs from --runs; the rest in bench_args
#   bench_vantrel "${bench_args[@]}"      # sets $vantrel, the binary's full path
#   bench_scratch                         # sets $work, removed at exit, and a fresh HOME
#   bench_header                          # the binary and the machine's load
# shellcheck shell=bash

# shellcheck disable=SC2034 # for the scripts that source this
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

bench_usage_text=""
# The usage line after "usage: SCRIPT ".
bench_usage() { bench_usage_text="$1"; }
bench_fail_usage() {
    echo "usage: $0 $bench_usage_text" >&2
    exit 2
}

# bench_options [--OPTION VARIABLE]... -- ARGS...: each `--OPTION VALUE` in ARGS sets
# VARIABLE to VALUE; the other arguments are left in the array bench_args, in order. An
# option not named, or one without its value, is a usage error.
bench_options() {
    local -A variables=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        variables[$1]=$2
        shift 2
    done
    shift
    bench_args=()
    while [[ $# -gt 0 ]]; do
        if [[ $1 == -* ]]; then
            [[ -n ${variables[$1]:-} && $# -ge 2 ]] || bench_fail_usage
            printf -v "${variables[$1]}" '%s' "$2"
            shift 2
        else
            bench_args+=("$1")
            shift
        fi
    done
}

# bench_count VALUE: a usage error unless VALUE is a whole number above 0.
bench_count() { [[ $1 =~ ^[1-9][0-9]*$ ]] || bench_fail_usage; }

# bench_vantrel ARGS...: the one argument is the CLI binary of a Release build; sets
# `vantrel` to its full path.
bench_vantrel() {
    [[ $# -eq 1 ]] || bench_fail_usage
    vantrel="$(realpath "$1")"
    [[ -x "$vantrel" ]] || { echo "not an executable: $1" >&2; exit 2; }
}

# bench_maker [PATH]: sets `maker` to the firmware file maker, by default the one of
# vantrel's build tree (after bench_vantrel).
bench_maker() {
    maker="${1:-$(dirname "$vantrel")/../../bench/vantrel_bench_makefile}"
    [[ -x "$maker" ]] || { echo "file maker not found: $maker (build vantrel_bench_makefile)" >&2; exit 2; }
}

# bench_need_time: sets `timer` to GNU time, for peak memory.
bench_need_time() {
    timer=/usr/bin/time
    [[ -x "$timer" ]] || { echo "GNU time is needed for peak memory (Debian package: time)" >&2; exit 2; }
}

# bench_need TOOL...: each must be on the PATH.
bench_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
    done
}

# bench_on_exit COMMAND: run at exit, before the scratch folder goes (latest first).
bench_exit_commands=()
bench_on_exit() { bench_exit_commands=("$1" "${bench_exit_commands[@]}"); }
bench_exit() {
    local command
    for command in "${bench_exit_commands[@]}"; do
        eval "$command" || true
    done
    [[ -z ${work:-} ]] || rm -rf "$work"
}
trap bench_exit EXIT

# bench_scratch_dir: `work`, a scratch folder removed at exit.
bench_scratch_dir() { work="$(mktemp -d)"; }

# bench_scratch: the scratch folder, and a HOME and XDG_CONFIG_HOME in it, and no VANTREL_*
# settings: the default cipher settings apply and nothing of this machine's user changes a
# run.
bench_scratch() {
    bench_scratch_dir
    mkdir -p "$work/home" "$work/config"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
    unset VANTREL_SEED VANTREL_START_WORD
}

# bench_header: which binary, and how busy the machine was before the runs.
bench_header() {
    echo "binary:  $vantrel"
    echo "cores:   $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# bench_ms COMMAND...: the command's wall time in milliseconds, its output discarded; a
# failure ends the script.
bench_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# bench_median: the median of the numbers on the standard input, one a line.
bench_median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# bench_rss_kb PID: the process's resident memory now, in KiB (0 once it is gone).
bench_rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

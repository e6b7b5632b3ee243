#!/usr/bin/env bash
# Runs every fuzzer for a while on a scratch copy of its seed corpus and fails when
# one of them finds a crash, a leak or a hang.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]     (SECONDS per fuzzer, default 60)
#
# BUILD_DIR is a tree configured with VANTREL_FUZZ=ON (the fuzz preset) and built.
# Crash inputs are kept in BUILD_DIR/fuzz/artifacts.
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
}
[[ $# -ge 1 && $# -le 2 ]] || usage
build="$1"
seconds="${2:-60}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artifacts="$(cd "$build" && pwd)/fuzz/artifacts"
mkdir -p "$artifacts"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failed=0
for name in fuzz_parse_bytes fuzz_hex_load fuzz_signature_parse; do
    binary="$build/fuzz/$name"
    if [[ ! -x "$binary" ]]; then
        echo "$name: not built ($binary)" >&2
        failed=1
        continue
    fi
    corpus="$scratch/$name"
    mkdir -p "$corpus"
    cp "$here/corpus/$name/." "$corpus/" -R
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$artifacts/$name-")
    if [[ -f "$here/$name.dict" ]]; then
        options+=(-dict="$here/$name.dict")
    fi
    log="$scratch/$name.log"
    echo "== $name: ${seconds}s"
    if "$binary" "${options[@]}" "$corpus" >"$log" 2>&1; then
        grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$log" || true
        echo "$name: no crash"
    else
        tail -n 60 "$log"
        echo "$name: FAILED; inputs in $artifacts:" >&2
        ls -1 "$artifacts" | grep "^$name-" >&2 || true
        failed=1
    fi
done
exit "$failed"

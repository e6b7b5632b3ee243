#!/usr/bin/env bash
# The bash completion as a user meets it: device specs after --device (past the colon of
# hid:, socket: and sim:), any file after --record and --support-bundle, firmware files
# after the command.
# Usage: completion-bash.sh COMPLETIONS_DIR
set -uo pipefail
source /usr/share/bash-completion/bash_completion || { echo "no bash-completion"; exit 1; }
source "$1/vantrel.bash"
# Only bash itself may change its options while it completes.
compopt() { :; }
scratch=$(mktemp -d) && cd "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT
touch firmware.hex session.jsonl
status=0

# Completes LINE (the cursor at its end) and compares the offers with EXPECTED.
check() {
    local line=$1 expected=$2
    # Bash hands the completion words split at colons, as it does on a terminal.
    local joined=${line//:/ : }
    read -ra COMP_WORDS <<<"$joined"
    [[ $line == *" " || $line == *: ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _vantrel vantrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != *"$expected"* ]]; then
        echo "after '$line': got '$got', expected '$expected'"
        status=1
    fi
}

check "vantrel upgrade firmware.hex --device sim:" "fast "
check "vantrel upgrade firmware.hex --device sim:fast,ret" "return_after="
check "vantrel upgrade firmware.hex --device so" "socket:"
check "vantrel upgrade firmware.hex --record " "session.jsonl"
check "vantrel upgrade firmware.hex --support-bundle " "session.jsonl"
check "vantrel upgrade " "firmware.hex"
touch units.db
check "vantrel station " "firmware.hex report"
check "vantrel station report " "units.db"
check "vantrel station report --" "--config --csv --help --json --run --seed --since --start-word --station --until"
check "vantrel help station " "report"
exit $status

#!/usr/bin/env bash
# The manual page's COMMANDS section against the parser of the built vantrel: a section
# for every command and for the commands of a command (station report), and in each every
# long option that command's help names, so that the prose cannot fall behind the tool.
# Usage: check-manpage-covers.sh VANTREL PAGE.1.gz
set -euo pipefail
vantrel=$1
page=$2
status=0
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -bx)
# The COMMANDS section, each subsection starting at a line "   vantrel ...".
commands_section=$(awk '/^COMMANDS$/ {on = 1; next} on && /^[A-Z]/ {exit} on' <<<"$text")
[[ -n $commands_section ]] || { echo "$page: no COMMANDS section"; exit 1; }

commands_of() {
    "$vantrel" help "$@" | awk '/^(Sub)?[Cc]ommands:$/ {on = 1; next} on && /^$/ {on = 0}
                                on && /^  [^ ]/ {print $1}'
}
# The text of the subsection whose heading starts with "vantrel WORDS " (or ends there).
subsection() {
    awk -v head="vantrel $*" '
        /^   [^ ]/ { on = (substr($0, 4) == head || index(substr($0, 4), head " ") == 1); next }
        on' <<<"$commands_section"
}

for command in $(commands_of); do
    paths=("$command")
    for sub in $(commands_of "$command"); do
        paths+=("$command $sub")
    done
    for path in "${paths[@]}"; do
        # shellcheck disable=SC2086
        body=$(subsection $path)
        if [[ -z $body ]]; then
            echo "$page: no section for 'vantrel $path'"
            status=1
            continue
        fi
        # shellcheck disable=SC2086
        for option in $("$vantrel" help $path | awk '/^  -/ {print $1}' | tr ',' '\n' |
            grep -- '^--' | grep -vx -- '--help'); do
            grep -q -- "$option\b" <<<"$body" ||
                { echo "$page: 'vantrel $path' does not name $option"; status=1; }
        done
    done
done
exit $status

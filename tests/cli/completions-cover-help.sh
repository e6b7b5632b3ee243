#!/usr/bin/env bash
# Every command and every long option that the built vantrel's help names is offered by
# each shell completion, so that the completions cannot fall behind the tool.
# Usage: completions-cover-help.sh VANTREL COMPLETIONS_DIR
set -euo pipefail
vantrel=$1
dir=$2
status=0
commands=$("$vantrel" help | awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on && /^  [^ ]/ {print $1}')
[[ -n $commands ]] || { echo "no commands in the help" >&2; exit 1; }
for file in "$dir/vantrel.bash" "$dir/_vantrel" "$dir/vantrel.fish"; do
    for command in $commands; do
        grep -qw -- "$command" "$file" || { echo "$file: command $command missing"; status=1; }
    done
    for command in $commands; do
        for option in $("$vantrel" help "$command" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
            name=${option#--}
            # fish names long options without their dashes (-l name).
            grep -q -- "$option\|-l $name\b" "$file" ||
                { echo "$file: option $option of $command missing"; status=1; }
        done
    done
done
exit $status

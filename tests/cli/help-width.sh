#!/usr/bin/env bash
# Help follows the terminal's width: on terminals of 60 and 120 columns no line of any
# command's help reaches the edge, and where the terminal is wide enough an example stays
# on one line.
# Usage: help-width.sh VANTREL
set -euo pipefail
vantrel=$1
command -v script >/dev/null || { echo "help-width: script (bsdutils) is needed" >&2; exit 1; }
# The help as printed on a terminal of COLUMNS columns.
help_at() { # COLUMNS ARGS...
    local columns=$1
    shift
    script -qec "stty cols $columns rows 50; $(printf '%q ' "$vantrel" "$@")" /dev/null \
        </dev/null | tr -d '\r'
}
status=0
for columns in 60 120; do
    for command in "" info decrypt encrypt list upgrade station simulate web help; do
        widest=$(help_at "$columns" help $command | awk '{ if (length > w) w = length } END { print w + 0 }')
        if ((widest >= columns)); then
            echo "help $command on $columns columns: a line of $widest"
            status=1
        fi
    done
done
help_at 60 station report --help | awk -v c=60 'length >= c { print "station report on 60 columns: " $0; bad = 1 } END { exit bad }' ||
    status=1
help_at 120 help station | grep -q -- '--device sim:count=4,fast,return_after=500,new_board$' ||
    { echo "help station on 120 columns: the example was broken"; status=1; }
exit $status

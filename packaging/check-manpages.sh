#!/usr/bin/env bash
# The manual pages as man shows them: no warnings from the formatter, no line wider than
# 80 columns, a title that is the program's own, and every example on a line of its own.
# Usage: check-manpages.sh PAGE.1.gz...
set -euo pipefail
status=0
for page in "$@"; do
    name=$(basename "$page" .1.gz)
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || true
    [[ -z $warnings ]] || { echo "$page: formatter warnings:"; echo "$warnings"; status=1; }
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx)
    wide=$(awk 'length($0) > 80 {print NR": "$0}' <<<"$text")
    [[ -z $wide ]] || { echo "$page: lines over 80 columns:"; echo "$wide"; status=1; }
    title=$(head -n 1 <<<"$text")
    upper=$(tr '[:lower:]' '[:upper:]' <<<"$name")
    [[ $title == "$upper(1)"* ]] || { echo "$page: title is '$title'"; status=1; }
    # Each example starts its own line with the program's name.
    joined=$(grep -E "^ +$name .* $name " <<<"$text" || true)
    [[ -z $joined ]] || { echo "$page: examples run together:"; echo "$joined"; status=1; }
done
exit $status

#!/usr/bin/env bash
# The shell completions against the parser of the built vantrel: every command, the
# commands of a command (station report) and every option, short and long, that the help
# of each names is offered by each completion. The bash completion is also run: for each
# command it offers exactly that command's options and the settings, and after a command
# exactly its own commands, so that it can neither fall behind the tool nor offer what the
# tool refuses.
# Usage: completions-cover-help.sh VANTREL COMPLETIONS_DIR
set -euo pipefail
vantrel=$(realpath "$1")
dir=$(realpath "$2")
status=0

# The commands in the table of `vantrel help WORDS...`.
commands_of() {
    "$vantrel" help "$@" | awk '/^(Sub)?[Cc]ommands:$/ {on = 1; next} on && /^$/ {on = 0}
                                on && /^  [^ ]/ {print $1}'
}
# The options of `vantrel help WORDS...`, one name a line: -o and --output of "-o,--output".
options_of() {
    "$vantrel" help "$@" | awk '/^  -/ {n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i]}'
}

top=$(commands_of)
[[ -n $top ]] || { echo "no commands in the help" >&2; exit 1; }
paths=()
for command in $top; do
    paths+=("$command")
    for sub in $(commands_of "$command"); do
        paths+=("$command $sub")
    done
done
settings=$(options_of | grep -E -- '^--(config|seed|start-word)$')
[[ $(wc -w <<<"$settings") -eq 3 ]] || { echo "the settings options are not in the help" >&2; exit 1; }

for file in "$dir/vantrel.bash" "$dir/_vantrel" "$dir/vantrel.fish"; do
    for path in "${paths[@]}"; do
        for word in $path; do
            grep -qw -- "$word" "$file" || { echo "$file: command $path missing"; status=1; }
        done
        # shellcheck disable=SC2086 # the words of the path are the arguments
        for option in $(options_of $path); do
            name=${option#--}
            name=${name#-}
            # fish names options without their dashes (-l name, -s o).
            grep -q -- "$option\b\|-[ls] $name\b" "$file" ||
                { echo "$file: option $option of $path missing"; status=1; }
        done
    done
done

bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -f $bash_completion ]]; then
    echo "no bash-completion here: the bash completion was only searched, not run"
    exit $status
fi
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1091
source "$dir/vantrel.bash"
compopt() { :; }
scratch=$(mktemp -d) && cd "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT

# The sorted, unique words the bash completion offers for the command line WORDS...
# followed by CURRENT.
offered() {
    local current=$1
    shift
    COMP_WORDS=(vantrel "$@" "$current")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _vantrel vantrel "$current" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort -u | grep -v '^$' || true
}
same() {
    local what=$1 got=$2 expected=$3
    if [[ $got != "$expected" ]]; then
        echo "vantrel.bash: $what: offers"
        diff <(echo "$expected") <(echo "$got") | sed -n 's/^> /  more: /p; s/^< /  missing: /p'
        status=1
    fi
}

same "options of vantrel" "$(offered -)" "$(options_of | sort -u)"
same "commands of vantrel" "$(offered "")" "$(sort -u <<<"$top")"
same "commands after help" "$(offered "" help)" "$(sort -u <<<"$top")"
for path in "${paths[@]}"; do
    # shellcheck disable=SC2086
    expected=$( (options_of $path; echo "$settings") | sort -u)
    # shellcheck disable=SC2086
    same "options of vantrel $path" "$(offered - $path)" "$expected"
    # shellcheck disable=SC2086
    subs=$(commands_of $path | sort -u)
    if [[ -n $subs ]]; then
        # shellcheck disable=SC2086
        same "commands of vantrel $path" "$(offered "" $path | grep -vx '.*\.hex' || true)" "$subs"
        # shellcheck disable=SC2086
        same "commands after help $path" "$(offered "" help $path)" "$subs"
    fi
done
exit $status

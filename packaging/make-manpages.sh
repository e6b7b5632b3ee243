#!/bin/sh
# Writes the manual pages from the built programs' own --help, so that they cannot drift
# from it: vantrel.1.gz with a section per command, and vantrel-gui.1.gz.
# Usage: make-manpages.sh OUTDIR VANTREL [VANTREL_GUI]
set -eu
out=$1
cli=$2
gui=${3:-}
mkdir -p "$out"

# Lines of a help text longer than man's 80 columns (less its indent) wrapped at word
# boundaries, each continuation under the start of the line's description.
wrap_help() {
    awk -v width=72 '
    length($0) <= width { print; next }
    {
        lead = match($0, /[^ ]/) - 1
        indent = lead
        if (match(substr($0, lead + 1), /  +[^ ]/)) indent = lead + RSTART + RLENGTH - 2
        if (indent > width / 2) indent = lead + 4
        prefix = substr($0, 1, indent)
        n = split(substr($0, indent + 1), words, / +/)
        line = prefix
        pad = sprintf("%" indent "s", "")
        used = 0
        for (i = 1; i <= n; i++) {
            if (words[i] == "") continue
            if (used && length(line) + 1 + length(words[i]) > width) {
                print line
                line = pad
                used = 0
            }
            line = line (used ? " " : "") words[i]
            used = 1
        }
        print line
    }'
}

# A command's help as preformatted roff: backslashes and leading dots escaped, and the
# files it names in the source tree named where the package installs them.
roff_block() {
    echo ".nf"
    sed -e 's#docs/\([a-z-]*\.md\)#/usr/share/doc/vantrel/\1#g' \
        -e 's#scripts/rx4-gadget\.sh#/usr/share/doc/vantrel/examples/rx4-gadget.sh#g' |
        wrap_help | sed -e 's/\\/\\e/g' -e 's/^[.'"'"']/\\\&&/'
    echo ".fi"
}

# What both pages say about the files on the system.
files() {
    echo "[FILES]"
    echo ".TP"
    echo ".I ~/.config/vantrel/vantrel.toml"
    echo "The settings file, with the integer keys seed and start_word; there is none until"
    echo "you write one."
    echo ".TP"
    echo ".I /usr/lib/udev/rules.d/70-korvane-rx4.rules"
    echo "Gives the user at the seat, and the plugdev group, access to the bootloader device."
    echo ".TP"
    echo ".I /usr/share/doc/vantrel/examples/rx4-demo.hex"
    echo "An example firmware for the default settings, to try the simulated device with:"
    echo ".br"
    echo ".B vantrel upgrade /usr/share/doc/vantrel/examples/rx4-demo.hex \\-\\-device sim"
}

commands=$("$cli" help | awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on && /^  [^ ]/ {print $1}')
{
    echo "[COMMANDS]"
    for command in $commands; do
        [ "$command" = help ] && continue
        echo ".SS $command"
        "$cli" help "$command" | roff_block
    done
    files
    echo "[SEE ALSO]"
    echo ".BR vantrel-gui (1)"
} >"$out/vantrel.h2m"

# The dates in the pages follow SOURCE_DATE_EPOCH when set, for reproducible packages.
help2man --no-info --no-discard-stderr --help-option=--help --version-option=--version \
    --name="firmware upgrade tool for the Korvane RX4" --section=1 \
    --include="$out/vantrel.h2m" --output="$out/vantrel.1" "$cli"
# The examples stay one to a line rather than being filled into a paragraph.
sed -i '/^\.SH EXAMPLES/,/^\.PP/{s/^\.IP$/.IP\n.nf/;s/^\.PP$/.fi\n.PP/}' "$out/vantrel.1"
gzip -9nf "$out/vantrel.1"

if [ -n "$gui" ]; then
    {
        files
        echo "[SEE ALSO]"
        echo ".BR vantrel (1)"
    } >"$out/vantrel-gui.h2m"
    # --help and --version need no display; nothing but them may reach the page.
    env -u DISPLAY -u WAYLAND_DISPLAY help2man --no-info \
        --name="dialog that upgrades the firmware of a Korvane RX4" --section=1 \
        --version-option=--version \
        --include="$out/vantrel-gui.h2m" --output="$out/vantrel-gui.1" "$gui"
    gzip -9nf "$out/vantrel-gui.1"
fi

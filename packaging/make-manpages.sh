#!/bin/sh
# Writes the manual pages from the built programs' own --help, so that they cannot drift
# from it: vantrel.1.gz with a section per command, and vantrel-gui.1.gz.
# Usage: make-manpages.sh OUTDIR VANTREL [VANTREL_GUI]
set -eu
out=$1
cli=$2
gui=${3:-}
mkdir -p "$out"

# A command's help as preformatted roff: backslashes and leading dots escaped.
roff_block() {
    echo ".nf"
    sed -e 's/\\/\\e/g' -e 's/^[.'"'"']/\\\&&/'
    echo ".fi"
}

commands=$("$cli" help | awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on {print $1}')
{
    echo "[COMMANDS]"
    for command in $commands; do
        [ "$command" = help ] && continue
        echo ".SS $command"
        "$cli" help "$command" | roff_block
    done
    echo "[FILES]"
    echo ".TP"
    echo ".I ~/.config/vantrel/vantrel.toml"
    echo "The settings file, with the integer keys seed and start_word."
    echo ".TP"
    echo ".I /usr/lib/udev/rules.d/70-korvane-rx4.rules"
    echo "Gives the user at the seat, and the plugdev group, access to the bootloader device."
    echo "[SEE ALSO]"
    echo ".BR vantrel-gui (1)"
} >"$out/vantrel.h2m"

# The dates in the pages follow SOURCE_DATE_EPOCH when set, for reproducible packages.
help2man --no-info --no-discard-stderr --help-option=--help --version-option=--version \
    --name="firmware upgrade tool for the Korvane RX4" --section=1 \
    --include="$out/vantrel.h2m" --output="$out/vantrel.1" "$cli"
gzip -9nf "$out/vantrel.1"

if [ -n "$gui" ]; then
    printf '[SEE ALSO]\n.BR vantrel (1)\n' >"$out/vantrel-gui.h2m"
    QT_QPA_PLATFORM=offscreen help2man --no-info --no-discard-stderr \
        --name="dialog that upgrades the firmware of a Korvane RX4" --section=1 \
        --include="$out/vantrel-gui.h2m" --output="$out/vantrel-gui.1" "$gui"
    gzip -9nf "$out/vantrel-gui.1"
fi

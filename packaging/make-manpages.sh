#!/bin/sh
# Writes the manual pages from the built programs' own --help and the prose of
# vantrel.h2m: vantrel.1.gz with a section per command, and vantrel-gui.1.gz.
# Usage: make-manpages.sh OUTDIR VANTREL [VANTREL_GUI]
set -eu
out=$1
cli=$2
gui=${3:-}
mkdir -p "$out"

# What both pages say about the files on the system.
files() {
    echo "[FILES]"
    echo ".TP"
    echo ".I ~/.config/vantrel/vantrel.toml"
    echo "The settings file, with the integer keys seed and start_word and the station's"
    echo "[publish] section; there is none until you write one."
    echo ".TP"
    echo ".I /usr/lib/udev/rules.d/70-korvane-rx4.rules"
    echo "Gives the user at the seat, and the plugdev group, access to the bootloader device."
    echo ".TP"
    echo ".I /usr/share/doc/vantrel/examples/rx4-demo.hex"
    echo "An example firmware for the default settings, to try the simulated device with:"
    echo ".br"
    echo ".B vantrel upgrade /usr/share/doc/vantrel/examples/rx4-demo.hex \\-\\-device sim"
}

# The commands are prose written for the page (vantrel.h2m); check-manpage-covers.sh
# holds it to the parser, so that it names every command and option.
{
    cat "$(dirname "$0")/vantrel.h2m"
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

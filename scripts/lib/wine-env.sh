# shellcheck shell=bash
# Wine for the Windows scripts, sourced by them: a prefix of our own inside the Windows
# build tree, one server kept alive for the whole run (starting a server per program
# makes the tests forty times slower) and the dialog's fonts.
#
# Before sourcing, set WINE_BUILD to the Windows build tree. Afterwards $wine and
# $wineserver name the programs, and winpath turns a Linux path into Wine's.
export WINEPREFIX=$WINE_BUILD/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the Unix command line into the Windows one through the locale's character
# set; under the C locale a non-ASCII path would arrive garbled.
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)

# Wine's paths: Z: is the root of the Linux file system.
# shellcheck disable=SC1003
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

# Starts the prefix's server and system processes, creating the prefix when missing.
wine_start() {
    mkdir -p "$WINEPREFIX"
    # A server left running for this prefix (an earlier run cut short) is used as it is.
    "$wineserver" -p 2>/dev/null || true
    # Starts (or creates) the prefix's system processes here, detached from any pipe:
    # those started by the first program of a session inherit its output, and a test run
    # that reads that output would then wait for them to end.
    if ! timeout 180 "$wine" wineboot -i </dev/null >/dev/null 2>&1; then
        echo "Wine did not start its prefix $WINEPREFIX within 180 s" >&2
        return 1
    fi
    # The dialog's fonts, as on Windows ("MS Shell Dlg" is Tahoma there).
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    if compgen -G "/usr/share/wine/fonts/*.ttf" >/dev/null && [[ ! -f $fonts/tahoma.ttf ]]; then
        mkdir -p "$fonts"
        cp /usr/share/wine/fonts/*.ttf "$fonts/"
    fi
}

# Ends every Wine program of the prefix, and its server.
wine_stop() { "$wineserver" -k 2>/dev/null || true; }

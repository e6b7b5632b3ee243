#!/usr/bin/env bash
# Signs Windows programs in place with osslsigncode (Debian package osslsigncode) when a
# certificate is given; does nothing otherwise, so unsigned builds stay the default.
#
#   VANTREL_SIGN_PFX=cert.pfx VANTREL_SIGN_PASSWORD=... packaging/windows/sign.sh FILE...
#
# VANTREL_SIGN_PFX        a PKCS#12 file with the code-signing certificate and its key
# VANTREL_SIGN_PASSWORD   its password (read from the environment, never put on a command
#                         line or printed)
# VANTREL_SIGN_TIMESTAMP  an RFC 3161 time-stamp server's URL (optional; without it the
#                         signature is valid only while the certificate is)
set -euo pipefail

pfx=${VANTREL_SIGN_PFX:-}
[[ -n $pfx ]] || exit 0
[[ -f $pfx ]] || {
    echo "sign.sh: VANTREL_SIGN_PFX names no file: $pfx" >&2
    exit 1
}
command -v osslsigncode >/dev/null || {
    echo "sign.sh: osslsigncode is missing: install the Debian package osslsigncode" >&2
    exit 1
}
timestamp=()
[[ -z ${VANTREL_SIGN_TIMESTAMP:-} ]] || timestamp=(-ts "$VANTREL_SIGN_TIMESTAMP")

for file in "$@"; do
    signed=$file.signed
    rm -f "$signed"
    # The password goes in on standard input: a command line is visible to every user.
    if ! printf '%s' "${VANTREL_SIGN_PASSWORD:-}" |
        osslsigncode sign -pkcs12 "$pfx" -readpass - -h sha256 \
            -n "Korvane RX4 upgrade tool" "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null; then
        rm -f "$signed"
        echo "sign.sh: could not sign $file (wrong password, or not a code-signing certificate?)" >&2
        exit 1
    fi
    mv "$signed" "$file"
    echo "signed $(basename "$file")"
done

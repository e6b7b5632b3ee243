#!/usr/bin/env bash
# systemd's own check of the station's unit template: `systemd-analyze verify` on an
# instance of it, with VANTREL (the built program) where the installed one would be.
# Any complaint fails it, warnings included (an unknown key is only a warning to systemd).
# Skipped (77) where systemd-analyze is missing.
#
#   packaging/check-station-unit.sh UNIT.in VANTREL
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 UNIT.in VANTREL" >&2; exit 2; }
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is missing: skipped"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed "s|@VANTREL_BINARY@|$2|g" "$1" >"$work/vantrel-station@.service"
if grep -q '@[A-Z_]*@' "$work/vantrel-station@.service"; then
    echo "FAIL: a placeholder is left in the unit" >&2
    exit 1
fi
status=0
said="$(systemd-analyze verify --man=no "$work/vantrel-station@line3.service" 2>&1)" || status=$?
if [[ $status -ne 0 || -n "$said" ]]; then
    echo "FAIL: systemd-analyze verify (exit $status):" >&2
    echo "$said" >&2
    exit 1
fi
# The instance's name chooses the configuration file.
grep -q '^EnvironmentFile=/etc/vantrel/station-%i.conf$' "$work/vantrel-station@.service" ||
    { echo "FAIL: the unit does not read /etc/vantrel/station-%i.conf" >&2; exit 1; }
echo "ok   vantrel-station@line3.service verifies"

#!/usr/bin/env bash
# `vantrel web` serves the page's own files, with its security headers, on 127.0.0.1,
# and nothing else: no path outside the folder, no other method; Ctrl-C ends it.
# Usage: web-command.sh VANTREL
set -euo pipefail
vantrel=$1
server=
root=$(mktemp -d)
out=$(mktemp)
trap '[[ -n $server ]] && kill "$server" 2>/dev/null || true; rm -rf "$root" "$out"' EXIT
printf '<!DOCTYPE html><title>page</title>\n' >"$root/index.html"
printf 'wasm' >"$root/vantrel-web.wasm"
printf 'secret\n' >"$root/.hidden.js"
printf 'outside\n' >"$root/../vantrel-web-outside-$$.js"

"$vantrel" web --port 0 --no-browser --root "$root" >"$out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^Serving the page at ' "$out" && break; sleep 0.05; done
url=$(sed -n 's/^Serving the page at \(http[^ ]*\).*/\1/p' "$out")
[[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] || { echo "not on 127.0.0.1: $(cat "$out")"; exit 1; }
port=${BASH_REMATCH[1]}

# One request over bash's own TCP; prints the whole response.
fetch() {
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$1" "$2" >&3
    cat <&3
    exec 3<&-
}
status=0
expect() { # REQUEST TARGET PATTERN...
    local response
    response=$(fetch "$1" "$2" | tr -d '\r')
    shift 2
    for pattern in "$@"; do
        grep -q -- "$pattern" <<<"$response" || { echo "missing '$pattern' in:"; echo "$response"; status=1; }
    done
}
expect GET / '^HTTP/1.1 200' 'text/html' "Content-Security-Policy: default-src 'none'" \
    "frame-ancestors 'none'" 'Permissions-Policy: hid=(self)' 'X-Content-Type-Options: nosniff' '<title>page'
expect GET /vantrel-web.wasm '^HTTP/1.1 200' 'Content-Type: application/wasm' '^wasm$'
expect HEAD /index.html '^HTTP/1.1 200' 'Content-Length: 35'
expect GET /.hidden.js '^HTTP/1.1 404'
expect GET "/../vantrel-web-outside-$$.js" '^HTTP/1.1 404'
expect GET "/%2e%2e/vantrel-web-outside-$$.js" '^HTTP/1.1 404'
expect POST / '^HTTP/1.1 405'
rm -f "$root/../vantrel-web-outside-$$.js"

kill -INT "$server"
wait "$server" || { echo "vantrel web did not end cleanly on Ctrl-C"; status=1; }

# A folder without the page is refused with what to do.
if "$vantrel" web --no-browser --root "$root/none" >"$out" 2>&1; then
    echo "served a folder without index.html"; status=1
fi
grep -q 'holds no index.html' "$out" || { cat "$out"; status=1; }
exit $status

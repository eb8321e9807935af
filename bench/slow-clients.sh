#!/usr/bin/env bash
# A slow-client attack on update-server and how long an honest login takes
# meanwhile: COUNT connections (default 200) from 127.0.0.1 trickle their
# request heads a byte at a time and are opened again as soon as they are
# cut, while 12 logins are made one after another. Prints each login's time
# in milliseconds, once with the server's defaults and once without the
# per-address cap (as if the slow connections came from many addresses).
#
# Usage: bench/slow-clients.sh [build folder]
#   env: COUNT (default 200), SECONDS_HELD (default 30),
#        SERVER_ARGS (more update-server switches, e.g. "--threads 16")
set -euo pipefail

build=${1:-build}
count=${COUNT:-200}
held=${SECONDS_HELD:-30}

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/rel"
echo x > "$work/rel/a.ocx"

run() {
    local label=$1
    shift
    # shellcheck disable=SC2086
    "$build/update-server" --release "$work/rel" --quiet "$@" ${SERVER_ARGS:-} > "$work/url" &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.05; done
    local port
    port=$(sed -n 's/^URL=http:\/\/127.0.0.1:\([0-9]*\)\/$/\1/p' "$work/url")
    echo "== $label"
    "$build/tools/slow_clients" "$port" "$count" --logins 12 --reopen --hold-s "$held" |
        awk '/^login/ { print; if ($3 > worst) worst = $3 }
             /^cut/ { print "slow connections cut: " $2 }
             END { print "worst login: " worst " ms" }'
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

run "defaults (64 threads, 32 connections per address)"
run "no per-address cap" --per-address 0

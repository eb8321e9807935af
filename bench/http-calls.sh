#!/usr/bin/env bash
# 1000 small job_process calls through each HTTP back end against update-server
# on loopback, beside the same calls made by one curl process that keeps its
# connection alive (curl -K with a config of 1000 requests). Prints seconds,
# TCP connections opened (connect() calls to the server, counted with strace
# in a second run) and the speed of each back end relative to curl.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
count=${COUNT:-1000}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCU_BENCH=ON -DCU_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-Wno-restrict >/dev/null
cmake --build "$build" -j2 --target bench_http_calls update-server >/dev/null

tmp=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir "$tmp/release"
"$build/update-server" --release "$tmp/release" --listen 127.0.0.1:0 \
    >"$tmp/server.out" 2>/dev/null &
server=$!
for _ in $(seq 500); do
    grep -q '^URL=' "$tmp/server.out" && break
    sleep 0.01
done
url=$(sed -n 's/^URL=//p' "$tmp/server.out")
[ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }
port=$(echo "$url" | sed -E 's#.*:([0-9]+)/?$#\1#')

body='method=job%5Fprocess&sessionid=0&task=%3CSESSIONPROVIDER%20action%3D%22check%5Fsessions%5Fcount%22%2F%3E'
{
    echo "header = \"Content-Type: application/x-www-form-urlencoded;charset=utf-8\""
    echo "data = \"$body\""
    for _ in $(seq "$count"); do
        echo "url = \"$url\""
        echo 'output = "/dev/null"'
    done
} >"$tmp/curl.cfg"

now() { date +%s.%N; }
connections() { # command... -> number of connect() calls to the server
    strace -f -qq -e trace=connect -o "$tmp/strace" "$@" >/dev/null 2>&1
    grep -c "sin_port=htons($port)" "$tmp/strace" || true
}

start=$(now); curl -s -K "$tmp/curl.cfg"; end=$(now)
curl_s=$(echo "$end - $start" | bc -l)
curl_c=$(connections curl -s -K "$tmp/curl.cfg")

printf '%-8s %10s %12s %12s %14s\n' peer seconds calls/s connections 'speed vs curl'
printf '%-8s %10.3f %12.0f %12s %14s\n' curl "$curl_s" "$(echo "$count / $curl_s" | bc -l)" "$curl_c" 1.00
for lib in INDY WINHTTP; do
    s=$("$build/bench/bench_http_calls" "$lib" "$url" "$count" | cut -d' ' -f1)
    c=$(connections "$build/bench/bench_http_calls" "$lib" "$url" "$count")
    printf '%-8s %10.3f %12.0f %12s %14.2f\n' "$lib" "$s" "$(echo "$count / $s" | bc -l)" "$c" \
        "$(echo "$curl_s / $s" | bc -l)"
done

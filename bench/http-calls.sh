#!/usr/bin/env bash
# 1000 small job_process calls through each HTTP back end against update-server
# on loopback, beside the same calls made by one curl process that keeps its
# connection alive (curl -K with a config of 1000 requests). Both sides are
# whole processes timed from outside, start included, in interleaved pairs.
# Prints the median seconds, TCP connections opened (connect() calls to the
# server, counted with strace in a separate run) and min/median/max of each
# back end's speed relative to curl.
#   env: COUNT (default 1000), PAIRS (default 7), BUILD_DIR, BENCH_NO_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-1000}
pairs=${PAIRS:-7}

# shellcheck source=bench/bench-build.sh
. "$root/bench/bench-build.sh"
bench_build "$root" bench_http_calls update-server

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

timed() { # command... -> seconds
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "load before: $(uptime)"
for lib in INDY WINHTTP; do
    : > "$tmp/pairs-$lib"
    for i in $(seq "$pairs"); do
        if [ $((i % 2)) = 1 ]; then
            c=$(timed curl -s -K "$tmp/curl.cfg")
            o=$(timed "$build/bench/bench_http_calls" "$lib" "$url" "$count")
        else
            o=$(timed "$build/bench/bench_http_calls" "$lib" "$url" "$count")
            c=$(timed curl -s -K "$tmp/curl.cfg")
        fi
        echo "$c $o" >> "$tmp/pairs-$lib" # speed ours/curl = t_curl/t_ours
    done
done
echo "load after: $(uptime)"

curl_s=$(cut -d' ' -f1 "$tmp/pairs-INDY" "$tmp/pairs-WINHTTP" | median)
curl_c=$(connections curl -s -K "$tmp/curl.cfg")
printf '%-8s %10s %12s %12s  %s\n' peer seconds calls/s connections 'speed vs curl (min/median/max)'
printf '%-8s %10.3f %12.0f %12s\n' curl "$curl_s" "$(echo "$count / $curl_s" | bc -l)" "$curl_c"
for lib in INDY WINHTTP; do
    s=$(cut -d' ' -f2 "$tmp/pairs-$lib" | median)
    c=$(connections "$build/bench/bench_http_calls" "$lib" "$url" "$count")
    printf '%-8s %10.3f %12.0f %12s  %s\n' "$lib" "$s" "$(echo "$count / $s" | bc -l)" "$c" \
        "$(ratio_summary < "$tmp/pairs-$lib")"
done

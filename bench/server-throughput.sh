#!/usr/bin/env bash
# get_file throughput of update-server against nginx serving the same files
# statically, both on loopback, each driven by 50 concurrent curl transfers
# fetching every file in 100000-byte parts (nginx: the same parts as Range
# requests). Prints both rates and their ratio.
#
# Usage: bench/server-throughput.sh [path/to/update-server]
#   env: FILES (default 16) x SIZE bytes (default 2000000), PASSES (default 4),
#        CLIENTS (default 50), ZIP (zip_result of the tasks, default 0),
#        SERVER_ARGS (more update-server switches, e.g. "--answer-cache-mb 0")
# A warm-up run goes first, so with ZIP=1 the parts are measured as the
# answer cache serves them to the second and later clients.
set -euo pipefail

server_exe=${1:-${UPDATE_SERVER:-build/update-server}}
files=${FILES:-16}
size=${SIZE:-2000000}
passes=${PASSES:-4}
clients=${CLIENTS:-50}
zip=${ZIP:-0}
part=100000

work=$(mktemp -d)
server_pid=
nginx_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

chmod 755 "$work"
mkdir -p "$work/rel" "$work/nginx"
# Files cut from the machine's shared libraries: program files like the
# client's, so compressed answers compress as they would in the field.
find /usr/lib -name '*.so*' -type f -size +1M 2>/dev/null | sort | xargs cat 2>/dev/null |
    head -c "$((files * size))" > "$work/blob" || true
[ "$(stat -c %s "$work/blob")" -eq "$((files * size))" ] ||
    head -c "$((files * size))" /dev/urandom > "$work/blob"
for i in $(seq 1 "$files"); do
    dd if="$work/blob" of="$work/rel/f$i.bpl" bs="$size" skip="$((i - 1))" count=1 status=none
done
rm "$work/blob"

# shellcheck source=bench/nginx-static.sh
. "$(dirname "$0")/nginx-static.sh"
start_nginx "$work/rel" "$work" 2
port=$nginx_port

# shellcheck disable=SC2086
"$server_exe" --release "$work/rel" --quiet ${SERVER_ARGS:-} > "$work/server.out" &
server_pid=$!
for _ in $(seq 1 100); do
    grep -q '^URL=' "$work/server.out" 2>/dev/null && break
    sleep 0.05
done
url=$(sed -n 's/^URL=//p' "$work/server.out")
[ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }

digest=$("$server_exe" --password-hash "")
sid=$(curl -s "$url" --data-urlencode method=job_process --data-urlencode sessionid=0 \
    --data-urlencode "task=<SESSIONPROVIDER action=\"login\" LOGIN=\"nobody\" PASSWORD=\"$digest\"/>" |
    sed -n 's/.*SESSION_ID="\([0-9]*\)".*/\1/p')
[ -n "$sid" ] || { echo "login failed" >&2; exit 1; }

# One curl config per peer: every part of every file, PASSES times.
: > "$work/ours.cfg"
: > "$work/nginx.cfg"
for _ in $(seq 1 "$passes"); do
    for i in $(seq 1 "$files"); do
        for ((off = 0; off < size; off += part)); do
            task="%3CCLIENTUPDATE%20action%3D%22get_file%22%20file%5Fname%3D%22f$i%2Ebpl%22%20max%5Fsize%3D%22$part%22%20offset%3D%22$off%22%20zip%5Fresult%3D%22$zip%22%2F%3E"
            # "next" resets every option, so each transfer states its own.
            printf 'next\nsilent\nfail\nurl = "%s"\ndata = "method=job_process&sessionid=%s&task=%s"\noutput = "/dev/null"\n' \
                "$url" "$sid" "$task" >> "$work/ours.cfg"
            printf 'next\nsilent\nfail\nurl = "http://127.0.0.1:%s/f%s.bpl"\nheader = "Range: bytes=%s-%s"\noutput = "/dev/null"\n' \
                "$port" "$i" "$off" "$((off + part - 1))" >> "$work/nginx.cfg"
        done
    done
done
bytes=$((files * size * passes))

run() { # config -> seconds
    local start end
    start=$(date +%s.%N)
    curl -s --fail --parallel --parallel-immediate --parallel-max "$clients" -K "$1" 2>/dev/null ||
        { echo "a transfer failed ($1)" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

run "$work/nginx.cfg" > /dev/null # warm the page cache and both peers
run "$work/ours.cfg" > /dev/null
t_nginx=$(run "$work/nginx.cfg")
t_ours=$(run "$work/ours.cfg")

python3 - "$bytes" "$t_ours" "$t_nginx" "$clients" "$zip" <<'PY'
import sys
b, ours, ng, clients, zip_ = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
mb = b / 1e6
print(f"{mb:.0f} MB in 100000-byte parts, {clients} concurrent clients, zip_result={zip_}")
print(f"update-server get_file: {mb/ours:8.1f} MB/s ({ours:.2f} s)")
print(f"nginx static ranges:    {mb/ng:8.1f} MB/s ({ng:.2f} s)")
print(f"ratio: {ng/ours:.2f}x")
PY

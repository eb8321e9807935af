#!/usr/bin/env bash
# get_file throughput of update-server against nginx serving the same files
# statically, both on loopback, each driven by one curl process running 50
# concurrent transfers that fetch every part of every file once
# (100000-byte parts; nginx: the same parts as Range requests). Interleaved
# pairs, the order alternating. Cold: a fresh update-server process for each
# pair, so no part has been asked for before. Warm: the same server asked for
# the same parts a third time (the second ask has them compressed and kept),
# reported apart. Prints min/median/max of the ratio ours/nginx and
# update-server's CPU per MB.
#
# Usage: bench/server-throughput.sh [work folder]
#   env: FILES (default 64) x SIZE bytes (default 2000000), PAIRS (default 5),
#        CLIENTS (default 50), ZIP (zip_result of the tasks, default 1),
#        SERVER_ARGS (more update-server switches, e.g. "--answer-cache-mb 0"),
#        BUILD_DIR, BENCH_NO_BUILD (see bench-build.sh)
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
files=${FILES:-64}
size=${SIZE:-2000000}
pairs=${PAIRS:-5}
clients=${CLIENTS:-50}
zip=${ZIP:-1}
part=100000

# shellcheck source=bench/bench-build.sh
. "$src/bench/bench-build.sh"
bench_build "$src" update-server
server_exe="$build/update-server"

work=${1:-$(mktemp -d /var/tmp/cu-throughput-bench-XXXXXX)}
server_pid=
nginx_pid=
stop_server() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    server_pid=
    return 0
}
cleanup() {
    stop_server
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
. "$src/bench/nginx-static.sh"
start_nginx "$work/rel" "$work" 2
port=$nginx_port

start_server() { # sets url and sid
    # shellcheck disable=SC2086
    # The fifty clients share one loopback address, as they would behind a
    # reverse proxy: no per-address cap.
    "$server_exe" --release "$work/rel" --quiet --per-address 0 ${SERVER_ARGS:-} > "$work/server.out" &
    server_pid=$!
    for _ in $(seq 1 100); do
        grep -q '^URL=' "$work/server.out" 2>/dev/null && break
        sleep 0.05
    done
    url=$(sed -n 's/^URL=//p' "$work/server.out")
    [ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }
    local digest
    digest=$("$server_exe" --password-hash "")
    sid=$(curl -s "$url" --data-urlencode method=job_process --data-urlencode sessionid=0 \
        --data-urlencode "task=<SESSIONPROVIDER action=\"login\" LOGIN=\"nobody\" PASSWORD=\"$digest\"/>" |
        sed -n 's/.*SESSION_ID="\([0-9]*\)".*/\1/p')
    [ -n "$sid" ] || { echo "login failed" >&2; exit 1; }
}

# One curl config per peer: every part of every file once.
write_configs() {
    : > "$work/ours.cfg"
    : > "$work/nginx.cfg"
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
}
bytes=$((files * size))

run() { # config -> seconds
    local start end
    start=$(date +%s.%N)
    curl -s --fail --parallel --parallel-immediate --parallel-max "$clients" -K "$1" 2>/dev/null ||
        { echo "a transfer failed ($1)" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$server_pid/stat"; }

echo "load before: $(uptime)"
: > "$work/cold"
: > "$work/warm"
for i in $(seq "$pairs"); do
    start_server
    write_configs
    [ "$i" = 1 ] && run "$work/nginx.cfg" > /dev/null # the page cache and nginx warm
    c0=$(server_cpu)
    if [ $((i % 2)) = 1 ]; then
        n=$(run "$work/nginx.cfg"); o=$(run "$work/ours.cfg")
    else
        o=$(run "$work/ours.cfg"); n=$(run "$work/nginx.cfg")
    fi
    c1=$(server_cpu)
    echo "$o $n $(echo "$c1 - $c0" | bc -l)" >> "$work/cold"
    run "$work/ours.cfg" > /dev/null # the second ask compresses and keeps
    c0=$(server_cpu)
    w=$(run "$work/ours.cfg")
    c1=$(server_cpu)
    echo "$w $n $(echo "$c1 - $c0" | bc -l)" >> "$work/warm"
    stop_server
done
echo "load after: $(uptime)"

python3 - "$bytes" "$clients" "$zip" "$work/cold" "$work/warm" <<'PY'
import statistics, sys
b, clients, zip_ = int(sys.argv[1]), sys.argv[2], sys.argv[3]
mb = b / 1e6
print(f"{mb:.0f} MB in 100000-byte parts, {clients} concurrent transfers, zip_result={zip_}")
for label, path, goal in (("cold", sys.argv[4], " (goal >= 0.30)"), ("warm", sys.argv[5], "")):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    ratio = sorted(r[1] / r[0] for r in rows)
    med = lambda k: statistics.median(r[k] for r in rows)
    print(f"{label}: update-server {mb/med(0):7.1f} MB/s, nginx {mb/med(1):7.1f} MB/s (medians); "
          f"ratio min {ratio[0]:.2f} median {statistics.median(ratio):.2f} max {ratio[-1]:.2f}{goal}")
    print(f"  update-server CPU {med(2)*1000/mb:.1f} ms per MB")
PY

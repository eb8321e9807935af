#!/usr/bin/env bash
# A full update of an empty program folder from update-server (the real
# updater, unattended, through get_file, default settings: compression
# requested) against one curl process fetching the same files from nginx
# serving the release folder statically, both on loopback, whole processes
# on both sides, both writing every file to disk and flushing it (the
# updater flushes before its commit; curl is followed by `sync -f`).
# Interleaved pairs, the order alternating; each pair's update-server is a
# fresh process (cold: nothing compressed or kept yet). A second updater run
# against the same server gives the warm figure (parts asked for before,
# compressed once and kept), reported apart. A third run, against a fresh
# update-server playing one that announces no sizes and refuses offsets past
# a file's end (--strict-offsets --no-file-size), gives the figure of one
# file's parts one after another, several files in flight. The three runs
# and curl take turns in each round. Prints min/median/max of the
# throughput ratio ours/curl (goal >= 0.85 cold, >= 0.40 without sizes),
# the updater's peak RSS (goal <= 32 MiB) and CPU per MB of each process.
# With BENCH_DELAY_MS, both sides go through a relay that forwards each
# chunk that many ms after reading it, each way (bench/slow-link.sh; goal
# >= 0.50 cold).
#
# Usage: bench/server-update.sh [work folder]   (default: a fresh folder in /var/tmp)
#   env: BENCH_MB (release size, default 200), BENCH_FILES (files beside the
#        four large ones, default 32), BENCH_PAIRS (default 5),
#        BUILD_DIR, BENCH_NO_BUILD (see bench-build.sh), HTTPLIB (INDY or
#        WINHTTP, default INDY), SERVER_COMPRESSION (the client ini's
#        ServerCompression, default TRUE), SERVER_ARGS (more update-server switches)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-server-bench-XXXXXX)}
total_mb=${BENCH_MB:-200}
small_files=${BENCH_FILES:-32}
pairs=${BENCH_PAIRS:-5}
httplib=${HTTPLIB:-INDY}
zip=${SERVER_COMPRESSION:-TRUE}

# shellcheck source=bench/bench-build.sh
. "$src/bench/bench-build.sh"
bench_build "$src" updater update-server

delay=${BENCH_DELAY_MS:-}
server_pid=
server_relay_pid=
nginx_pid=
nginx_relay_pid=
stop_pid() { [ -n "$1" ] && kill "$1" 2>/dev/null && { wait "$1" 2>/dev/null || true; }; return 0; }
stop_server() {
    stop_pid "$server_relay_pid"
    stop_pid "$server_pid"
    server_pid= server_relay_pid=
}
cleanup() {
    stop_server
    stop_pid "$nginx_relay_pid"
    stop_pid "$nginx_pid"
}
# A relay of BENCH_DELAY_MS in front of a loopback port; sets relay_port and relay_pid.
start_relay() { # upstream-port
    rm -f "$work/relay.port"
    python3 "$src/bench/delay-relay.py" "$1" "$delay" "$work/relay.port" &
    relay_pid=$!
    for _ in $(seq 100); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
    relay_port=$(cat "$work/relay.port")
}
trap cleanup EXIT

release="$work/release"
made="$work/.release-complete-$total_mb-$small_files"
if [ ! -f "$made" ]; then
    rm -rf "$release" "$work"/.release-complete*
    echo "building a $total_mb MB release of $((small_files + 5)) files in $release ..."
    python3 - "$release" "$total_mb" "$small_files" <<'PY'
import os, random, sys
root, mb, nsmall = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(9)
# Four large files hold 60 %, smaller ones of mixed sizes (32 unless told) the rest;
# a few sit in a nested folder. Every other file is cut from the machine's
# shared libraries (program code, compressible as the client's modules),
# the rest is random (packed resources, which compress to nothing).
libs = []
for d, _, names in os.walk("/usr/lib"):
    libs += [os.path.join(d, n) for n in names if ".so" in n]
def program_bytes(n, state={"i": 0, "buf": b""}):
    paths = sorted(libs)
    while len(state["buf"]) < n and state["i"] < len(paths):
        p = paths[state["i"]]; state["i"] += 1
        if os.path.isfile(p) and not os.path.islink(p):
            state["buf"] += open(p, "rb").read()
    out, state["buf"] = state["buf"][:n], state["buf"][n:]
    return out + os.urandom(n - len(out))
large = [0.15] * 4
small = [rnd.uniform(0.2, 1.8) for _ in range(nsmall)]
k = 0.4 / sum(small)
sizes = large + [w * k for w in small]
os.makedirs(os.path.join(root, "data", "sub"))
with open(os.path.join(root, "MainController.exe"), "w") as f:
    f.write('#!/bin/sh\necho "$*" >> "$(dirname "$0")/started.txt"\n')
os.chmod(os.path.join(root, "MainController.exe"), 0o755)
for i, share in enumerate(sizes):
    d = root if i % 4 else os.path.join(root, "data") if i % 8 else os.path.join(root, "data", "sub")
    ext = "dll" if i % 3 == 0 else "bpl"
    with open(os.path.join(d, "module%02d.%s" % (i, ext)), "wb") as f:
        n = int(share * mb * 1000 * 1000)
        f.write(program_bytes(n) if i % 2 else os.urandom(n))
PY
    touch "$made"
fi
chmod -R a+rX "$work"
cat > "$work/resources.xml" <<'XML'
<RESOURCELIST><RESOURCE><RESOURCE NAME="CLIENT" REQUIRED="1"><ITEM>
<ITEM PATH="MAINCONTROLLER.EXE"/><ITEM PATH="*.BPL"/><ITEM PATH="*.DLL"/>
<ITEM PATH="DATA\*.*"/><ITEM PATH="DATA\SUB\*.*"/>
</ITEM></RESOURCE></RESOURCE></RESOURCELIST>
XML
bytes=$(find "$release" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
nfiles=$(find "$release" -type f | wc -l)

start_server() { # [more update-server switches]
    # shellcheck disable=SC2086
    "$build/update-server" --release "$release" --resources "$work/resources.xml" --quiet \
        ${SERVER_ARGS:-} "$@" >"$work/server.out" 2>"$work/server.log" &
    server_pid=$!
    for _ in $(seq 100); do grep -q '^URL=' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
    url=$(sed -n 's/^URL=//p' "$work/server.out")
    [ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }
    if [ -n "$delay" ]; then
        local p=${url##*:}
        start_relay "${p%/}"
        server_relay_pid=$relay_pid
        url="http://127.0.0.1:$relay_port/"
    fi
}

# shellcheck source=bench/nginx-static.sh
. "$src/bench/nginx-static.sh"
start_nginx "$release" "$work"
port=$nginx_port
if [ -n "$delay" ]; then
    start_relay "$nginx_port"
    nginx_relay_pid=$relay_pid
    port=$relay_port
fi

# One curl process, every file in turn over one kept-alive connection, each
# written to disk as the updater writes it.
(cd "$release" && find . -type f | sed 's#^\./##' | sort) | while read -r f; do
    printf 'url = "http://127.0.0.1:%s/%s"\noutput = "%s/curl-out/%s"\n' "$port" "$f" "$work" "$f"
done > "$work/curl.cfg"

# Per-user state of the updater lives in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/home/run" CLIENTUPDATER_REGISTRY_DIR="$work/home/registry"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

now() { date +%s.%N; }

run_curl() { # -> seconds
    rm -rf "$work/curl-out"
    mkdir -p "$work/curl-out"
    sync
    local t0 t1
    t0=$(now)
    curl -s --fail --create-dirs -K "$work/curl.cfg" || { echo "curl failed" >&2; exit 1; }
    sync -f "$work/curl-out"
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

# CPU seconds update-server has used so far: user + system clock ticks.
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$server_pid/stat"; }

prog="$work/prog"
run_updater() { # -> "seconds peak-RSS-KiB updater-CPU-s server-CPU-s"
    rm -rf "$prog" "$HOME/.local/share/ClientUpdater" "$CLIENTUPDATER_REGISTRY_DIR"
    mkdir -p "$prog"
    cp "$build/updater" "$prog/updater"
    printf '[SERVER]\r\nServerMode=HTTP\r\nServerCompression=%s\r\n[HTTP]\r\nURL=%s\r\nHttpLib=%s\r\n' \
        "$zip" "$url" "$httplib" > "$prog/Yul2Clnt.ini"
    sync
    local t0 t1 c0 c1
    c0=$(server_cpu)
    t0=$(now)
    (cd "$prog" && /usr/bin/time -v -o "$work/time.txt" ./updater --text /UPDATEMODE /UPDATEKIND:0 \
        >"$work/updater.out" 2>&1) || { echo "updater failed" >&2; cat "$work/updater.out" >&2; exit 1; }
    t1=$(now)
    c1=$(server_cpu)
    # Every file must have arrived whole.
    (cd "$release" && find . -type f) | while read -r f; do
        cmp -s "$release/$f" "$prog/$f" || { echo "updater left $f different" >&2; exit 1; }
    done
    echo "$(echo "$t1 - $t0" | bc -l) $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")" \
        "$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$work/time.txt")" \
        "$(echo "$c1 - $c0" | bc -l)"
}

echo "load before: $(uptime)"
run_curl >/dev/null # the page cache and nginx warm for both sides
: > "$work/cold"
: > "$work/warm"
: > "$work/sizeless"
steps=(curl sized sizeless)
for i in $(seq "$pairs"); do
    for k in 0 1 2; do
        case ${steps[$(((i + k) % 3))]} in
        curl) c=$(run_curl) ;;
        sized)
            start_server
            o=$(run_updater)
            w=$(run_updater)
            stop_server
            ;;
        sizeless)
            start_server --strict-offsets --no-file-size
            s=$(run_updater)
            stop_server
            ;;
        esac
    done
    echo "$o $c" >> "$work/cold"
    echo "$w $c" >> "$work/warm"
    echo "$s $c" >> "$work/sizeless"
done
echo "load after: $(uptime)"

python3 - "$bytes" "$nfiles" "$work/cold" "$work/warm" "$httplib, ServerCompression=$zip" \
    "$work/sizeless" "$delay" <<'PY'
import statistics, sys
b, n, lib, delay = int(sys.argv[1]), sys.argv[2], sys.argv[5], sys.argv[7]
goals = {"cold server": 0.50} if delay else {"cold server": 0.85, "no sizes, strict": 0.40}
mb = b / 1e6
link = f"through a relay of {delay} ms each way" if delay else "loopback"
print(f"{mb:.0f} MB in {n} files, {link}, updater ({lib}) vs curl+nginx, both flushed")
for label, path in (("cold server", sys.argv[3]), ("warm server", sys.argv[4]),
                    ("no sizes, strict", sys.argv[6])):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    ratio = sorted(r[4] / r[0] for r in rows)  # throughput ours/curl = t_curl/t_ours
    med = lambda k: statistics.median(r[k] for r in rows)
    print(f"{label}: ours {mb/med(0):6.1f} MB/s, curl {mb/med(4):6.1f} MB/s (medians); "
          f"ratio min {ratio[0]:.2f} median {statistics.median(ratio):.2f} max {ratio[-1]:.2f}"
          + (f" (goal >= {goals[label]:.2f})" if label in goals else ""))
    print(f"  updater peak RSS max {max(r[1] for r in rows)/1024:.1f} MiB (goal <= 32 MiB); CPU per MB: "
          f"updater {med(2)*1000/mb:.1f} ms, update-server {med(3)*1000/mb:.1f} ms"
          + (" (goal <= 5)" if label in goals else ""))
PY

#!/usr/bin/env bash
# A full update of an empty program folder from update-server (the real
# updater, unattended, through get_file) against one curl process fetching
# the same files from nginx serving the release folder statically, both on
# loopback. Prints both rates, their ratio (goal >= 0.60) and the updater's
# peak RSS from /usr/bin/time -v (goal <= 32 MiB).
#
# Usage: bench/server-update.sh [work folder]   (default: a fresh folder in /var/tmp)
#   env: BENCH_MB (release size, default 200), BENCH_RUNS (best of, default 3),
#        BUILD_DIR (default build-bench), HTTPLIB (INDY or WINHTTP, default INDY),
#        SERVER_COMPRESSION (the client ini's ServerCompression, default TRUE),
#        SERVER_ARGS (more update-server switches; "--answer-cache-mb 1024" keeps
#        every compressed answer, so runs after the first measure a server that
#        has served the release to another workstation already)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-server-bench-XXXXXX)}
build=${BUILD_DIR:-$src/build-bench}
total_mb=${BENCH_MB:-200}
runs=${BENCH_RUNS:-3}
httplib=${HTTPLIB:-INDY}
zip=${SERVER_COMPRESSION:-TRUE}

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCU_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target updater update-server >/dev/null

server_pid=
nginx_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT

release="$work/release"
if [ ! -f "$work/.release-complete" ]; then
    rm -rf "$release"
    echo "building a $total_mb MB release in $release ..."
    python3 - "$release" "$total_mb" <<'PY'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
rnd = random.Random(9)
# Four large files hold 60 %, thirty-two smaller ones of mixed sizes the rest;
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
small = [rnd.uniform(0.2, 1.8) for _ in range(32)]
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
    touch "$work/.release-complete"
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

# shellcheck disable=SC2086
"$build/update-server" --release "$release" --resources "$work/resources.xml" --quiet ${SERVER_ARGS:-} \
    >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q '^URL=' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^URL=//p' "$work/server.out")
[ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }

# shellcheck source=bench/nginx-static.sh
. "$src/bench/nginx-static.sh"
start_nginx "$release" "$work"
port=$nginx_port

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
best() { sort -g | head -n1; }
sync

run_curl() {
    rm -rf "$work/curl-out"
    mkdir -p "$work/curl-out"
    local t0 t1
    t0=$(now)
    curl -s --fail --create-dirs -K "$work/curl.cfg" || { echo "curl failed" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

prog="$work/prog"
run_updater() {
    rm -rf "$prog" "$HOME/.local/share/ClientUpdater" "$CLIENTUPDATER_REGISTRY_DIR"
    mkdir -p "$prog"
    cp "$build/updater" "$prog/updater"
    printf '[SERVER]\r\nServerMode=HTTP\r\nServerCompression=%s\r\n[HTTP]\r\nURL=%s\r\nHttpLib=%s\r\n' \
        "$zip" "$url" "$httplib" > "$prog/Yul2Clnt.ini"
    local t0 t1
    t0=$(now)
    (cd "$prog" && /usr/bin/time -v -o "$work/time.txt" ./updater --text /UPDATEMODE /UPDATEKIND:0 \
        >"$work/updater.out" 2>&1) || { echo "updater failed" >&2; cat "$work/updater.out" >&2; exit 1; }
    t1=$(now)
    # Every file must have arrived whole.
    (cd "$release" && find . -type f) | while read -r f; do
        cmp -s "$release/$f" "$prog/$f" || { echo "updater left $f different" >&2; exit 1; }
    done
    echo "$(echo "$t1 - $t0" | bc -l) $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
}

# CPU seconds update-server has used so far: user + system clock ticks.
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$server_pid/stat"; }

run_curl >/dev/null # warm the page cache and nginx
t_curl=$(for _ in $(seq "$runs"); do run_curl; done | best)
cpu0=$(server_cpu)
updater_runs=$(for _ in $(seq "$runs"); do run_updater; done)
cpu1=$(server_cpu)
t_ours=$(echo "$updater_runs" | cut -d' ' -f1 | best)
rss_kb=$(echo "$updater_runs" | cut -d' ' -f2 | sort -g | tail -n1)
# Where an update's time goes: the updater's own CPU (last run) and the
# server's, per run.
updater_cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$work/time.txt")
server_cpu_run=$(echo "($cpu1 - $cpu0) / $runs" | bc -l)

python3 - "$bytes" "$nfiles" "$t_ours" "$t_curl" "$rss_kb" "$httplib, ServerCompression=$zip" \
    "$updater_cpu" "$server_cpu_run" <<'PY'
import sys
b, n, ours, curl, rss, lib = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
ucpu, scpu = float(sys.argv[7]), float(sys.argv[8])
mb = b / 1e6
print(f"{mb:.0f} MB in {n} files, loopback, best of the runs")
print(f"updater full update ({lib}): {mb/ours:8.1f} MB/s ({ours:.2f} s)")
print(f"curl from nginx:            {mb/curl:8.1f} MB/s ({curl:.2f} s)")
print(f"throughput ratio: {curl/ours:.2f}x (goal >= 0.60x)")
print(f"updater peak RSS: {rss/1024:.1f} MiB (goal <= 32 MiB)")
print(f"CPU per update: updater {ucpu:.2f} s, update-server {scpu:.2f} s")
PY

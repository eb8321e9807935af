#!/usr/bin/env bash
# Patches against whole files on real releases: the shared libraries of
# Debian packages that the archive holds in two versions (a security update
# apart: recompiled, a few functions changed), the older ones as the
# workstation's program folder and the earlier release, the newer ones as
# the current release. The real updater brings the folder up to date,
# unattended, from update-server on loopback through a relay that counts the
# bytes on the wire: once from a server without earlier releases (whole
# files), once from one given the earlier release (patches), in interleaved
# pairs. Prints the bytes on the wire of each as a share of the changed
# files' size (goal for patches <= 0.15), the updater's CPU with patches
# against whole (goal <= 2), wall times, and the server's time to make the
# patches. The program folder is checked byte for byte after every run.
#   bench/delta.sh [work folder]   (default: a fresh folder in /var/tmp)
#   env: BENCH_PAIRS (default 3), BENCH_PACKAGES (default below), BUILD_DIR,
#        BENCH_NO_BUILD (see bench-build.sh)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-delta-bench-XXXXXX)}
pairs=${BENCH_PAIRS:-3}
packages=${BENCH_PACKAGES:-"libssl3 libcurl4 libxml2 libglib2.0-0 libsystemd0 libpython3.11"}

# shellcheck source=bench/bench-build.sh
. "$src/bench/bench-build.sh"
bench_build "$src" updater update-server

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    return 0
}
trap cleanup EXIT

# --- the two releases: each package's two newest versions in the archive ---
old=$work/old new=$work/new
if [ ! -f "$work/.releases" ]; then
    rm -rf "$old" "$new" "$work/debs"
    mkdir -p "$old" "$new" "$work/debs"
    for p in $packages; do
        mapfile -t versions < <(apt-cache madison "$p" | awk '{print $3}' | sort -uV | tail -n 2)
        if [ "${#versions[@]}" -lt 2 ]; then
            echo "delta bench: $p has one version in the archive; left out" >&2
            continue
        fi
        for i in 0 1; do
            dir=$work/debs/$p-$i
            mkdir -p "$dir"
            (cd "$dir" && apt-get download -qq "$p=${versions[$i]}" >/dev/null)
            dpkg-deb -x "$dir"/*.deb "$dir/x"
            dest=$([ "$i" = 0 ] && echo "$old" || echo "$new")
            # The libraries themselves, under names both versions share.
            find "$dir/x" -type f -name '*.so*' | while read -r f; do
                base=$(basename "$f" | sed -E 's/\.so\..*/.so/')
                cp "$f" "$dest/$base.dll"
            done
        done
        echo "  $p: ${versions[0]} -> ${versions[1]}"
    done
    # Only files both releases hold, and that changed.
    for f in "$new"/*; do
        b=$(basename "$f")
        if [ ! -f "$old/$b" ] || cmp -s "$f" "$old/$b"; then rm -f "$f" "$old/$b"; fi
    done
    for f in "$old"/*; do [ -f "$new/$(basename "$f")" ] || rm -f "$f"; done
    printf '#!/bin/sh\n' >"$new/MainController.exe"
    cp "$new/MainController.exe" "$old/"
    chmod 755 "$new/MainController.exe" "$old/MainController.exe"
    touch "$work/.releases"
fi
changed=$(du -cb "$new"/*.dll | tail -n1 | cut -f1)
echo "$(ls "$new"/*.dll | wc -l) changed libraries, $changed bytes"

cat >"$work/resources.xml" <<'XML'
<RESOURCELIST><RESOURCE><RESOURCE NAME="CLIENT" REQUIRED="1"><ITEM>
<ITEM PATH="MAINCONTROLLER.EXE"/><ITEM PATH="*.DLL"/>
</ITEM></RESOURCE></RESOURCE></RESOURCELIST>
XML

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/home/run" CLIENTUPDATER_REGISTRY_DIR="$work/home/registry"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Starts update-server with extra switches; sets $url.
start_server() {
    "$build/update-server" --release "$new" --resources "$work/resources.xml" --quiet "$@" \
        >"$work/server.out" 2>"$work/server.log" &
    pids+=($!)
    url=
    for _ in $(seq 200); do
        url=$(sed -n 's/^URL=//p' "$work/server.out" 2>/dev/null)
        [ -n "$url" ] && break
        sleep 0.05
    done
    [ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }
}

# A relay in front of the server that adds up the bytes it carries both ways.
start_relay() { # upstream port -> sets $relay_port
    /usr/bin/python3 - "$1" "$work/relay.port" "$work/relay.bytes" <<'PY' &
import asyncio, sys
up_port, port_file, count_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
total = 0
async def pipe(r, w):
    global total
    while data := await r.read(65536):
        total += len(data)
        w.write(data)
        await w.drain()
    w.close()
async def serve(cr, cw):
    ur, uw = await asyncio.open_connection("127.0.0.1", up_port)
    await asyncio.gather(pipe(cr, uw), pipe(ur, cw), return_exceptions=True)
    open(count_file, "w").write(str(total))
async def main():
    s = await asyncio.start_server(serve, "127.0.0.1", 0)
    open(port_file, "w").write(str(s.sockets[0].getsockname()[1]))
    async with s:
        await s.serve_forever()
asyncio.run(main())
PY
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
    relay_port=$(cat "$work/relay.port")
}

# One update of a program folder holding the old release; prints
# "bytes-on-wire cpu-seconds wall-seconds".
run_update() {
    local prog=$work/prog
    rm -rf "$prog" "$work/relay.port" "$work/relay.bytes"
    cp -a "$old" "$prog"
    cp "$build/updater" "$prog/updater"
    local port=${url##*:}
    port=${port%/}
    start_relay "$port"
    printf '[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:%s/\r\n' "$relay_port" \
        >"$prog/Yul2Clnt.ini"
    /usr/bin/python3 -c '
import resource, subprocess, sys, time
t = time.monotonic()
code = subprocess.call(sys.argv[2:], cwd=sys.argv[1], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.6f %.6f" % (r.ru_utime + r.ru_stime, time.monotonic() - t))
sys.exit(code)' "$prog" ./updater /UPDATEMODE /UPDATEKIND:0 >"$work/run.txt"
    for f in "$new"/*; do
        cmp -s "$f" "$prog/$(basename "$f")" || { echo "$(basename "$f") differs after the update" >&2; exit 1; }
    done
    sleep 0.2
    kill "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
    echo "$(cat "$work/relay.bytes") $(cat "$work/run.txt")"
}

stop_last_server() { kill "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

# The patches, made once from nothing; timed until the server offers them.
rm -rf "$work/patches"
t0=$(date +%s.%N)
start_server --previous "$old" --delta-cache "$work/patches"
expected=$(ls "$new"/*.dll | wc -l)
for _ in $(seq 6000); do
    [ "$(ls "$work/patches" 2>/dev/null | wc -l)" -ge "$expected" ] && break
    sleep 0.1
done
make_s=$(echo "$(date +%s.%N) - $t0" | bc)
stop_last_server

: >"$work/pairs"
for i in $(seq "$pairs"); do
    for kind in $([ $((i % 2)) = 1 ] && echo "whole patch" || echo "patch whole"); do
        if [ "$kind" = patch ]; then
            start_server --previous "$old" --delta-cache "$work/patches"
            sleep 1 # the kept patches are taken up
        else
            start_server
        fi
        eval "$kind=\"\$(run_update)\""
        stop_last_server
    done
    echo "$whole $patch" >>"$work/pairs"
done

/usr/bin/python3 - "$work/pairs" "$changed" "$make_s" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
changed, make_s = float(sys.argv[2]), float(sys.argv[3])
def mmm(v, f):
    v = sorted(v)
    return f"min {f(v[0])} median {f(statistics.median(v))} max {f(v[-1])}"
print(f"{len(rows)} interleaved pairs; changed files {changed/1e6:.1f} MB")
print("  wire, whole files / changed size  " + mmm([r[0] / changed for r in rows], lambda x: f"{x:.3f}"))
print("  wire, patches / changed size      " + mmm([r[3] / changed for r in rows], lambda x: f"{x:.3f}") + " (goal <= 0.15)")
print("  updater CPU, patches / whole      " + mmm([r[4] / r[1] for r in rows], lambda x: f"{x:.2f}") + " (goal <= 2)")
print("  wall time whole " + mmm([r[2] for r in rows], lambda x: f"{x:.2f} s") + ", patches " + mmm([r[5] for r in rows], lambda x: f"{x:.2f} s"))
print(f"  server's time to make the patches: {make_s:.1f} s")
PY

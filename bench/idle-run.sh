#!/usr/bin/env bash
# An unattended run that finds nothing to do: the real updater, as the client
# starts it (/UPDATEMODE, no display), against update-server over the default
# back end, with a program folder that already holds the release; beside it
# `rsync -a --dry-run` of the same folder from an rsync daemon, both on
# loopback, in interleaved pairs. Prints min/median/max of the updater's peak
# RSS (goal <= 20 MiB) and CPU time (goal <= 25 ms), rsync's CPU time, and
# the ratio of the two CPU times; and which shared libraries the run mapped
# that a run without windows should not.
#   bench/idle-run.sh [work folder]   (default: a fresh folder in /var/tmp)
#   env: BENCH_PAIRS (default 9), BENCH_FILES (default 40), BUILD_DIR,
#        BENCH_NO_BUILD (see bench-build.sh)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-idle-bench-XXXXXX)}
pairs=${BENCH_PAIRS:-9}
nfiles=${BENCH_FILES:-40}

# shellcheck source=bench/bench-build.sh
. "$src/bench/bench-build.sh"
bench_build "$src" updater update-server

server_pid=
rsync_pid=
cleanup() {
    for p in $server_pid $rsync_pid; do
        kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
    done
    return 0
}
trap cleanup EXIT

release=$work/release
prog=$work/prog
rm -rf "$release" "$prog"
mkdir -p "$release/data"
python3 - "$release" "$nfiles" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(3)
with open(os.path.join(root, "MainController.exe"), "w") as f:
    f.write('#!/bin/sh\necho "$*" >> "$(dirname "$0")/started.txt"\n')
os.chmod(os.path.join(root, "MainController.exe"), 0o755)
for i in range(n):
    d = root if i % 3 else os.path.join(root, "data")
    with open(os.path.join(d, "module%02d.%s" % (i, "dll" if i % 2 else "bpl")), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(10000, 2000000)))
PY
cat > "$work/resources.xml" <<'XML'
<RESOURCELIST><RESOURCE><RESOURCE NAME="CLIENT" REQUIRED="1"><ITEM>
<ITEM PATH="MAINCONTROLLER.EXE"/><ITEM PATH="*.BPL"/><ITEM PATH="*.DLL"/>
<ITEM PATH="DATA\*.*"/>
</ITEM></RESOURCE></RESOURCE></RESOURCELIST>
XML
cp -a "$release" "$prog"
cp "$build/updater" "$prog/updater"

"$build/update-server" --release "$release" --resources "$work/resources.xml" --quiet \
    >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q '^URL=' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^URL=//p' "$work/server.out")
[ -n "$url" ] || { echo "update-server did not start" >&2; exit 1; }
printf '[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%s\r\n' "$url" >"$prog/Yul2Clnt.ini"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/rsyncd.conf" <<CONF
pid file = $work/rsyncd.pid
use chroot = no
[release]
path = $release
read only = yes
CONF
rsync --daemon --no-detach --address=127.0.0.1 --port="$port" --config="$work/rsyncd.conf" &
rsync_pid=$!
for _ in $(seq 100); do
    rsync "rsync://127.0.0.1:$port/" >/dev/null 2>&1 && break
    sleep 0.05
done

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/home/run" CLIENTUPDATER_REGISTRY_DIR="$work/home/registry"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Runs a command; writes "peak-RSS-KiB CPU-seconds" of it, to the
# microsecond, into time.txt.
measure() {
    /usr/bin/python3 -c '
import resource, subprocess, sys
code = subprocess.call(sys.argv[2:])
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%d %.6f\n" % (r.ru_maxrss, r.ru_utime + r.ru_stime))
sys.exit(code)' "$work/time.txt" "$@"
}

run_updater() { # -> "peak-RSS-KiB CPU-s"
    (cd "$prog" && measure ./updater /UPDATEMODE /UPDATEKIND:0 >"$work/updater.out" 2>&1) ||
        { echo "updater failed" >&2; cat "$work/updater.out" >&2; exit 1; }
    grep -q 'Changed files: 0' "$HOME/.local/share/ClientUpdater/ClientLog/YulBoot.log" ||
        { echo "the run found something to do" >&2; exit 1; }
    cat "$work/time.txt"
}
run_rsync() { # -> CPU-s
    measure rsync -a --dry-run "rsync://127.0.0.1:$port/release/" "$prog/" >/dev/null
    awk '{print $2}' "$work/time.txt"
}

# Program files are older than a few seconds, as a workstation's are: a run
# remembers the sums only of files that settled.
sleep 2.1
run_updater >/dev/null # caches warm for both, and the sums remembered
: >"$work/pairs"
for i in $(seq "$pairs"); do
    if [ $((i % 2)) = 1 ]; then
        u=$(run_updater); r=$(run_rsync)
    else
        r=$(run_rsync); u=$(run_updater)
    fi
    echo "$u $r" >>"$work/pairs"
done

# What a run without windows maps: it must not load the windowed front end.
(cd "$prog" && exec ./updater /UPDATEMODE /UPDATEKIND:0 /ROOTPROCESS:$$ >/dev/null 2>&1) &
upid=$!
sleep 0.5
maps=$(grep -oE '[^ /]*(Qt6|qt)[^ /]*\.so[^ ]*' "/proc/$upid/maps" 2>/dev/null | sort -u | tr '\n' ' ' ||
    true)
kill "$upid" 2>/dev/null; wait "$upid" 2>/dev/null || true

python3 - "$work/pairs" "$nfiles" "${maps:-none}" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
def mmm(v, f):
    v = sorted(v)
    return f"min {f(v[0])} median {f(statistics.median(v))} max {f(v[-1])}"
print(f"unattended run, nothing to do, {int(sys.argv[2]) + 1} files, {len(rows)} interleaved pairs")
print("  updater peak RSS " + mmm([r[0] / 1024 for r in rows], lambda x: f"{x:.1f} MiB") + " (goal <= 20 MiB)")
print("  updater CPU      " + mmm([r[1] * 1000 for r in rows], lambda x: f"{x:.1f} ms") + " (goal <= 25 ms)")
print("  rsync --dry-run  " + mmm([r[2] * 1000 for r in rows], lambda x: f"{x:.1f} ms"))
print("  CPU ratio ours/rsync " + mmm([r[1] / max(r[2], 0.001) for r in rows], lambda x: f"{x:.2f}"))
print(f"  Qt libraries mapped by a run waiting without a display: {sys.argv[3]}")
PY

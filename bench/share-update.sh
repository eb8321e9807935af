#!/usr/bin/env bash
# Share update against rsync on the same synthetic program folder, whole
# processes on both sides, in interleaved pairs (ours, rsync, ours, ...):
#   (a) no-op check (nothing differs) vs rsync -a --dry-run, at each tree
#       size of BENCH_SIZES; time per file is printed beside the ratio;
#   (b) full update into an empty folder vs rsync -a into an empty folder,
#       both followed by a flush of the target's file system (ours flushes
#       before its commit; rsync gets `sync -f`).
# Warm: folders and files in the kernel's caches, the figure of a repeated
# check. Cold (BENCH_COLD=1; root only, drops the machine's dentry and inode
# caches before each run, which costs everyone on the machine): the first
# check after boot. Prints min/median/max of ours/rsync (lower is better).
#   bench/share-update.sh [work folder]   (default: a fresh folder in /var/tmp)
#   env: BENCH_SIZES (files per tree, default "1000 5000 20000"), BENCH_MB
#        (MB per 5000 files, default 100), BENCH_PAIRS (default 7),
#        BENCH_FULL (0 skips the full update), BUILD_DIR, BENCH_NO_BUILD
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-share-bench-XXXXXX)}
sizes=${BENCH_SIZES:-1000 5000 20000}
mb_per_5000=${BENCH_MB:-100}
pairs=${BENCH_PAIRS:-7}
cold=${BENCH_COLD:-0}

# shellcheck source=bench/bench-build.sh
. "$src/bench/bench-build.sh"
bench_build "$src" bench_share_update
tool="$build/bench/bench_share_update"

# The update's log lines land in the work folder, not in the caller's home.
export XDG_DATA_HOME="$work/data"

make_share() { # folder files mb
    [ -f "$1.complete" ] && return 0
    rm -rf "$1"
    echo "building $2 files, $3 MB in $1 ..." >&2
    python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
root, n, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(5)
# Folder parts never match a file name of the level above, so no mask lists
# a file twice. Sizes from a skewed spread (many small files, a few large),
# scaled to the total.
weights = [rnd.paretovariate(1.2) for _ in range(n)]
scale = mb * 1024 * 1024 / sum(weights)
os.makedirs(root)
open(os.path.join(root, "servintf.dll"), "wb").write(os.urandom(4096))
for i, w in enumerate(weights):
    d = os.path.join(root, "mod%02d" % (i % 40), "part%d" % (i % 5)) if i % 3 else \
        os.path.join(root, "mod%02d" % (i % 40)) if i % 2 else root
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%05d.bin" % i), "wb") as f:
        f.write(os.urandom(max(1, int(w * scale))))
PY
    touch "$1.complete"
}

now() { date +%s.%N; }
drop() { [ "$cold" = 1 ] && { sync; echo 2 > /proc/sys/vm/drop_caches; }; return 0; }
timed() { # command... -> seconds on stdout, command output discarded
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
ours_noop() { "$tool" "$1" "$2"; }
rsync_noop() { rsync -a --dry-run "$2/" "$1/"; }

echo "load before: $(uptime)"
for n in $sizes; do
    share="$work/share-$n"
    make_share "$share" "$n" "$((mb_per_5000 * n / 5000))"
    prog="$work/noop-prog-$n"
    [ -d "$prog" ] || rsync -a "$share/" "$prog/"
    ours_noop "$prog" "$share" # both trees in the caches, and ours agrees nothing differs
    : > "$work/pairs-$n"
    for _ in $(seq "$pairs"); do
        drop
        a=$(timed ours_noop "$prog" "$share")
        drop
        b=$(timed rsync_noop "$prog" "$share")
        echo "$a $b" >> "$work/pairs-$n"
    done
    med_ours=$(cut -d' ' -f1 "$work/pairs-$n" | sort -g | sed -n "$(((pairs + 1) / 2))p")
    printf "no-op check, %5d files (%s): ours %.1f us/file, ratio ours/rsync %s (goal <= 1.0)\n" \
        "$n" "$([ "$cold" = 1 ] && echo cold || echo warm)" \
        "$(echo "$med_ours * 1000000 / $n" | bc -l)" "$(ratio_summary < "$work/pairs-$n")"
done

if [ "${BENCH_FULL:-1}" != 0 ]; then
    n=$(echo "$sizes" | awk '{print $2 ? $2 : $1}')
    share="$work/share-$n"
    : > "$work/pairs-full"
    for _ in $(seq "$pairs"); do
        rm -rf "$work/full-prog" "$work/full-rsync"
        mkdir "$work/full-prog" "$work/full-rsync"
        sync
        drop
        a=$(timed "$tool" "$work/full-prog" "$share")
        drop
        b=$(timed sh -c 'rsync -a "$1/" "$2/" && sync -f "$2"' - "$share" "$work/full-rsync")
        echo "$a $b" >> "$work/pairs-full"
    done
    # Both full copies must have produced the same tree.
    diff -r "$work/full-prog" "$work/full-rsync" >/dev/null || { echo "full update differs from rsync"; exit 1; }
    printf "full update,  %5d files, both flushed: ratio ours/rsync %s (goal <= 1.1)\n" \
        "$n" "$(ratio_summary < "$work/pairs-full")"
fi
echo "load after: $(uptime)"

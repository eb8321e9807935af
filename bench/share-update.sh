#!/usr/bin/env bash
# Share update against rsync on the same synthetic program folder:
#   (a) no-op update (nothing differs)   vs  rsync -a --dry-run
#   (b) full update into an empty folder vs  rsync -a into an empty folder
# Prints both ratios (ours / rsync; lower is better). Usage:
#   bench/share-update.sh [work folder]   (default: a fresh folder in /var/tmp)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-share-bench-XXXXXX)}
build="$src/build-bench"
files=${BENCH_FILES:-5000}
total_mb=${BENCH_MB:-500}
runs=${BENCH_RUNS:-3}

# Warnings stay warnings here: optimised builds of g++ 12 warn falsely.
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCU_BENCH=ON -DCU_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds -Wno-error=maybe-uninitialized" >/dev/null
cmake --build "$build" -j2 --target bench_share_update >/dev/null
tool="$build/bench/bench_share_update"

# The update's log lines land in the work folder, not in the caller's home.
export XDG_DATA_HOME="$work/data"
share="$work/share"
if [ ! -f "$work/.share-complete" ]; then
    rm -rf "$share"
    echo "building $files files, $total_mb MB in $share ..."
    python3 - "$share" "$files" "$total_mb" <<'PY'
import os, random, sys
root, n, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(5)
# Folder parts never match a file name of the level above, so no mask lists a
# file twice. Sizes from a skewed spread (many small files, a few large), scaled to the total.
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
    touch "$work/.share-complete"
fi

now() { date +%s.%N; }
# Best of $runs: the least disturbed run of a shared machine.
best() { sort -g | head -n1; }
sync

noop_ours() {
    local prog="$work/noop-prog"
    [ -d "$prog" ] || rsync -a "$share/" "$prog/"
    for _ in $(seq "$runs"); do
        local t0 t1; t0=$(now); "$tool" "$prog" "$share"; t1=$(now)
        echo "$t1 - $t0" | bc
    done | best
}
noop_rsync() {
    local prog="$work/noop-prog"
    for _ in $(seq "$runs"); do
        local t0 t1; t0=$(now); rsync -a --dry-run "$share/" "$prog/"; t1=$(now)
        echo "$t1 - $t0" | bc
    done | best
}
full_ours() {
    for _ in $(seq "$runs"); do
        rm -rf "$work/full-prog"; mkdir "$work/full-prog"; sync
        local t0 t1; t0=$(now); "$tool" "$work/full-prog" "$share"; t1=$(now)
        echo "$t1 - $t0" | bc
    done | best
}
full_rsync() {
    for _ in $(seq "$runs"); do
        rm -rf "$work/full-rsync"; mkdir "$work/full-rsync"; sync
        local t0 t1; t0=$(now); rsync -a "$share/" "$work/full-rsync/"; t1=$(now)
        echo "$t1 - $t0" | bc
    done | best
}

a_ours=$(noop_ours); a_rsync=$(noop_rsync)
b_ours=$(full_ours); b_rsync=$(full_rsync)
# Both full copies must have produced the same tree.
diff -r "$work/full-prog" "$work/full-rsync" >/dev/null || { echo "full update differs from rsync"; exit 1; }
printf "no-op update:  ours %.3f s, rsync -a --dry-run %.3f s, ratio %.2f (goal <= 1.0)\n" \
    "$a_ours" "$a_rsync" "$(echo "$a_ours / $a_rsync" | bc -l)"
printf "full update:   ours %.3f s, rsync -a %.3f s, ratio %.2f (goal <= 1.1)\n" \
    "$b_ours" "$b_rsync" "$(echo "$b_ours / $b_rsync" | bc -l)"

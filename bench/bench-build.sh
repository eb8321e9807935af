# Sourced by the bench scripts. An optimised build folder of the benches'
# own (build-bench beside the sources, or BUILD_DIR), configured once with
# one set of flags and afterwards only brought up to date, so scripts never
# reconfigure a folder that something else builds in. BENCH_NO_BUILD=1 takes
# the binaries as they are.
#   bench_build SOURCE_DIR TARGET...   sets $build
bench_build() {
    local src=$1
    shift
    build=${BUILD_DIR:-$src/build-bench}
    if [ ! -f "$build/CMakeCache.txt" ]; then
        # -O2 -g: optimised, with the symbols a profile needs.
        cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCU_BENCH=ON -DCU_TESTS=OFF >/dev/null
    elif ! grep -q '^CU_BENCH:BOOL=ON' "$build/CMakeCache.txt" ||
        ! grep -q '^CMAKE_BUILD_TYPE:STRING=Rel' "$build/CMakeCache.txt"; then
        echo "$build is not an optimised build with the benches (CU_BENCH=ON);" \
            "give BUILD_DIR another folder" >&2
        return 1
    fi
    [ "${BENCH_NO_BUILD:-0}" = 1 ] || nice cmake --build "$build" -j2 --target "$@" >/dev/null
}

# Interleaved pairs: the ratio of each pair, then min/median/max of them.
#   ratio_summary < "ours peer" lines   (ratio = ours / peer)
ratio_summary() {
    python3 -c '
import statistics, sys
r = sorted(float(a) / float(b) for a, b in (l.split() for l in sys.stdin if l.strip()))
print("min %.3f median %.3f max %.3f (%d pairs)" % (r[0], statistics.median(r), r[-1], len(r)))'
}

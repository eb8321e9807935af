#!/usr/bin/env bash
# The server road across a slow link: bench/server-update.sh with both the
# updater and curl going through a relay that forwards each chunk 40 ms
# after reading it, each way, on a 60 MB release. Goal: the updater at
# >= 0.5 x curl's speed through the same relay.
#   bench/slow-link.sh [work folder]
#   env: BENCH_DELAY_MS (default 40), BENCH_MB (default 60), and those of
#        bench/server-update.sh
set -euo pipefail
export BENCH_DELAY_MS=${BENCH_DELAY_MS:-40} BENCH_MB=${BENCH_MB:-60}
exec "$(dirname "$0")/server-update.sh" "$@"

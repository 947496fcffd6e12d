#!/usr/bin/env bash
# What writing an install through to the disk costs: an unattended install of
# the demo-sized set and of a 200 MB set, timed as it is and with the disk's
# flushes made empty (a preloaded library), in the same run, best of RUNS.
#
# usage: bench/flush_cost.sh [BUILD]   (BUILD: a Release tree, default build-bench)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build-bench}")
RUNS=${QX_BENCH_RUNS:-5}
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target install_time >/dev/null
cc -shared -fPIC -O2 -o "$BUILD/bench/no_flush.so" "$ROOT/bench/no_flush.c"
WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/qx-flush.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
for mb in 1 200; do
    with=$("$BUILD/bench/install_time" "$WORK/a" "$mb" "$RUNS")
    without=$(LD_PRELOAD="$BUILD/bench/no_flush.so" "$BUILD/bench/install_time" "$WORK/b" "$mb" "$RUNS")
    echo "flushed:   $with"
    echo "unflushed: $without"
done

#!/usr/bin/env bash
# Builds and runs every benchmark: each executable named bench_* or qv_bench_*
# in the build's bin/ or bench/ folder, each in a HOME of its own (queue names,
# settings and logs derive from it), one after the other. Extra arguments go
# to every benchmark.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ -z "${QV_BENCH_NO_BUILD:-}" ]; then
  BUILD_DIR=$BUILD_DIR bash scripts/build.sh || exit 1
fi
status=0
found=0
for dir in "$BUILD_DIR/bin" "$BUILD_DIR/bench"; do
  [ -d "$dir" ] || continue
  for prog in "$dir"/bench_* "$dir"/qv_bench_*; do
    [ -f "$prog" ] && [ -x "$prog" ] || continue
    found=1
    echo "=== $(basename "$prog")"
    tmp=$(mktemp -d /tmp/qvbench.XXXXXX)
    mkdir -p "$tmp/home" "$tmp/tmp"
    HOME="$tmp/home" TMPDIR="$tmp/tmp" QV_BIN_DIR="$(cd "$BUILD_DIR/bin" && pwd)" "$prog" "$@" || status=1
    rm -rf "$tmp"
  done
done
[ $found = 1 ] || { echo "no benchmarks found in $BUILD_DIR/bin or $BUILD_DIR/bench" >&2; exit 1; }
exit $status

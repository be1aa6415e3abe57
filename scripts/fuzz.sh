#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan, into
# build-fuzz/) and runs each for SECONDS (default 30), as many at once as there
# are cores. Usage: bash scripts/fuzz.sh [seconds] [target ...]
#
# Each target starts from its seed inputs in fuzz/corpus/<target>/; the inputs
# it finds stay in build-fuzz/fuzz-runs/<target>/corpus/ (not in the tree) and
# are used again by the next run. A crash, a sanitizer finding, a leak, an
# input that runs longer than 25 s or an out-of-memory fails the run; the input
# is kept as build-fuzz/fuzz-runs/<target>/crash-* (or leak-*, timeout-*,
# oom-*). Replay one with: build-fuzz/fuzz/<target> <file>
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
dir=${FUZZ_BUILD_DIR:-build-fuzz}
cxx=${QV_FUZZ_CXX:-clang++-14}
cc=${QV_FUZZ_CC:-clang-14}
command -v "$cxx" >/dev/null || cxx=clang++
command -v "$cc" >/dev/null || cc=clang

bash scripts/install-deps.sh || exit 1
if [ ! -f "$dir/build.ninja" ]; then
  # -O1 with line tables only: quick to compile, fast enough to fuzz, readable reports.
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    || exit 1
fi
cmake --build "$dir" --target qv_fuzzers || exit 1

root=$(pwd)
dir=$(cd "$dir" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$dir"/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] && targets+=("$(basename "$f")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $dir/fuzz" >&2; exit 1; }

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp"

run_one() {
  local t=$1
  local work="$dir/fuzz-runs/$t"
  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
  "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$root/fuzz/corpus/$t" >"$work/log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  if [ $rc -eq 0 ]; then
    echo "fuzz $t: ok, ${runs:-?} inputs in ${seconds} s"
  else
    echo "fuzz $t: FAILED (exit $rc); input kept in $work/, log follows" >&2
    grep -v -E '^#[0-9]+' "$work/log" | tail -60 >&2
  fi
  return $rc
}

jobs=$(nproc)
status=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$dir/fuzz/$t" ]; then
    echo "no fuzz target $t" >&2
    status=1
    continue
  fi
  run_one "$t" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status

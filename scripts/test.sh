#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (build/).
# Then, unless QV_QUICK=1 (for a quick local run), the same tests again in a
# build with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/, see
# scripts/sanitize.sh), and each fuzz target for 30 seconds (build-fuzz/, see
# scripts/fuzz.sh). Extra arguments go to ctest. Every stage runs; the script
# fails when any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
started=$SECONDS
status=0

BUILD_DIR=$BUILD_DIR bash scripts/build.sh || exit 1
bash scripts/ctest-retry.sh "$BUILD_DIR" "$@" || status=1
echo "=== build and tests: $((SECONDS - started)) s"

# The tests that passed only on their retry, of every test run, at the very end.
report_retries() {
  local d
  echo "=== tests that passed only on their retry:"
  for d in "$@"; do
    if [ -s "$d/passed-on-retry.txt" ]; then
      sed "s|^|    $d: |" "$d/passed-on-retry.txt"
    fi
  done
  cat "${@/%//passed-on-retry.txt}" 2>/dev/null | grep -q . || echo "    none"
}

if [ "${QV_QUICK:-0}" != 0 ]; then
  echo "=== QV_QUICK set: sanitizer run and fuzzing skipped"
  report_retries "$BUILD_DIR"
  exit $status
fi

stage=$SECONDS
# The drills that move gigabytes or 10,000 files run in the normal build only.
bash scripts/sanitize.sh address -LE heavy "$@" || status=1
echo "=== ASan+UBSan build and tests: $((SECONDS - stage)) s"

stage=$SECONDS
bash scripts/fuzz.sh 30 || status=1
echo "=== fuzz targets built and run: $((SECONDS - stage)) s"

report_retries "$BUILD_DIR" "${ASAN_BUILD_DIR:-build-asan}"
echo "=== total: $((SECONDS - started)) s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status

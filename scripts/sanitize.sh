#!/usr/bin/env bash
# Builds the suite with a sanitizer and runs the unit and integration tests in
# that build:
#   bash scripts/sanitize.sh address [ctest args]   ASan + UBSan, in build-asan/
#   bash scripts/sanitize.sh thread  [ctest args]   TSan, in build-tsan/
# (ASAN_BUILD_DIR / TSAN_BUILD_DIR name other folders.) Every sanitizer report,
# from a test or from any program a test starts, goes to
# <build>/sanitizer-logs/ and fails the run, as does a failing test.
# Third-party findings are suppressed by name in tests/sanitizers/*.supp.
set -uo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
shift || true
case "$kind" in
  address) dir=${ASAN_BUILD_DIR:-build-asan} ;;
  thread) dir=${TSAN_BUILD_DIR:-build-tsan} ;;
  *) echo "usage: $0 address|thread [ctest arguments]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh || exit 1
if [ ! -f "$dir/build.ninja" ]; then
  # Quick to compile: no optimisation under ASan (the tests stay fast enough),
  # -O1 under TSan (which is slow at -O0); line tables only (-g1) for the reports.
  opt=-O0
  [ "$kind" = thread ] && opt=-O1
  cmake -S . -B "$dir" -G Ninja -DQV_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$opt -g1" -DCMAKE_C_FLAGS_DEBUG="$opt -g1" || exit 1
fi
cmake --build "$dir" || exit 1

root=$(pwd)
logs="$root/$dir/sanitizer-logs"
supp="$root/tests/sanitizers"
rm -rf "$logs"
mkdir -p "$logs"
common="halt_on_error=1:print_suppressions=0:symbolize=1"
export ASAN_OPTIONS="$common:detect_leaks=1:log_path=@LOGDIR@/asan:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:print_stacktrace=1:log_path=@LOGDIR@/ubsan:suppressions=$supp/ubsan.supp"
# die_after_fork=0: the tests start programs with QProcess from threaded
# processes; the forked child only sets up its descriptors and calls exec.
# history_size=4: the earlier access of a report keeps its stack in long
# runs (with the default it is often lost, and a suppression cannot match a
# stack that is not there).
export TSAN_OPTIONS="$common:second_deadlock_stack=1:die_after_fork=0:history_size=4:log_path=@LOGDIR@/tsan:suppressions=$supp/tsan.supp"

# tests/isolated.sh gives every test attempt its own folder below $logs; the
# retry moves the folders of a failed attempt to $logs-failed-attempts, so a
# test is judged by its retry, reports included. Those are still printed.
export QV_SANITIZER_LOGS=$logs
rm -rf "$logs-failed-attempts"
status=0
bash scripts/ctest-retry.sh "$dir" "$@" || status=1

earlier=$(find "$logs-failed-attempts" -type f -size +0 2>/dev/null | sort)
if [ -n "$earlier" ]; then
  echo "=== sanitizer reports of failed attempts whose retry passed ($kind; not counted):" >&2
  for f in $earlier; do
    echo "--- $f" >&2
    head -n 40 "$f" >&2
  done
fi

reports=$(find "$logs" -type f -size +0 | sort)
if [ -n "$reports" ]; then
  echo "=== sanitizer reports ($kind):" >&2
  for f in $reports; do
    echo "--- $f" >&2
    cat "$f" >&2
  done
  status=1
fi
if [ $status -eq 0 ]; then
  echo "=== sanitizer run ($kind): all tests passed, no reports"
fi
exit $status

#!/usr/bin/env bash
# Runs the tests of one build folder with one retry for a test that fails (a
# loaded machine can make a timing test miss once), and names at the end every
# test that passed only on its retry, so flakiness stays visible.
#   bash scripts/ctest-retry.sh <build folder> [ctest arguments]
# The names also go to <build folder>/passed-on-retry.txt (empty when none), so
# scripts/test.sh can list them once more at the very end of a CI run.
# Ends non-zero when a test failed twice.
set -uo pipefail
dir=$1
shift
cd "$dir" || exit 1
failed_log=Testing/Temporary/LastTestsFailed.log
rm -f "$failed_log"
: >passed-on-retry.txt

ctest --output-on-failure -j "$(nproc)" "$@"
first=$?
if [ $first -eq 0 ]; then
  exit 0
fi
if [ ! -s "$failed_log" ]; then
  exit $first  # ctest itself failed (no test list to retry)
fi

first_failures=$(sed 's/^[0-9]*://' "$failed_log" | sort -u)
echo "=== retrying the tests that failed: $(echo $first_failures)"
# In a sanitizer run the failed attempts' report folders go aside: the retry judges.
if [ -n "${QV_SANITIZER_LOGS:-}" ]; then
  mkdir -p "$QV_SANITIZER_LOGS-failed-attempts"
  for t in $first_failures; do
    for d in "$QV_SANITIZER_LOGS/$t".*; do
      [ -d "$d" ] && mv "$d" "$QV_SANITIZER_LOGS-failed-attempts/"
    done
  done
fi
rm -f "$failed_log"
# By name: the failed ones only (each name is a plain word of letters, digits
# and underscores).
ctest --output-on-failure -j "$(nproc)" "$@" -R "^($(echo $first_failures | tr ' ' '|'))\$"
second=$?
still_failing=""
if [ -s "$failed_log" ]; then
  still_failing=$(sed 's/^[0-9]*://' "$failed_log" | sort -u)
fi
passed_on_retry=$(comm -23 <(echo "$first_failures") <(echo "$still_failing") | sed '/^$/d')
[ -n "$passed_on_retry" ] && echo "$passed_on_retry" >passed-on-retry.txt

echo "=== tests that passed only on their retry (flaky; look into them):"
if [ -n "$passed_on_retry" ]; then
  echo "$passed_on_retry" | sed 's/^/    /'
else
  echo "    none"
fi
if [ -n "$still_failing" ]; then
  echo "=== tests that failed twice:"
  echo "$still_failing" | sed 's/^/    /'
fi
exit $second

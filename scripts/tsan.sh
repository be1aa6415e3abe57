#!/usr/bin/env bash
# Builds the suite with ThreadSanitizer (build-tsan/) and runs the unit and
# integration tests there; any data race or other report fails the run.
# Extra arguments go to ctest (e.g. -R tst_activeobject). See scripts/sanitize.sh.
# The drills that move gigabytes or 10,000 files (label heavy) run in the
# normal build only: under the checker they outlast their time limits.
exec bash "$(dirname "$0")/sanitize.sh" thread -LE heavy "$@"

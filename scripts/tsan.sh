#!/usr/bin/env bash
# Builds the suite with ThreadSanitizer (build-tsan/) and runs the unit and
# integration tests there; any data race or other report fails the run.
# Extra arguments go to ctest (e.g. -R tst_activeobject). See scripts/sanitize.sh.
exec bash "$(dirname "$0")/sanitize.sh" thread "$@"

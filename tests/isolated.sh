#!/usr/bin/env bash
# Runs one test program in a HOME of its own, so settings, the account file, the
# logs and the IPC queues (named after the home path) never leak between tests
# or into the user's. Removes the folder afterwards.
set -u
tmp=$(mktemp -d /tmp/qvtest.XXXXXX)
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tmp/run"
export TMPDIR="$tmp/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Test traffic goes to loopback only and never through a proxy of the machine.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# In a sanitizer run (scripts/sanitize.sh) the reports of this test, and of every
# program it starts, go to a folder of its own: <test>.<this script's pid>.
if [ -n "${QV_SANITIZER_LOGS:-}" ]; then
  test_logs="$QV_SANITIZER_LOGS/$(basename "${!#}").$$"
  mkdir -p "$test_logs"
  for v in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [ -n "${!v:-}" ] && export "$v=${!v//@LOGDIR@/$test_logs}"
  done
fi
"$@"
rc=$?
rm -rf "$tmp"
exit $rc

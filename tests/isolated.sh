#!/usr/bin/env bash
# Runs one test program in a HOME of its own, so settings, the account file, the
# logs and the IPC queues (named after the home path) never leak between tests
# or into the user's. It never reaches the user's D-Bus session bus either.
#
# However the test ends (it passes, fails, crashes, or this script is killed),
# nothing it started outlives it: support/leftovers.sh ends every process that
# still carries this test's folder in its environment, removes the queues named
# after its homes and then the folder. A test that passed but left programs
# running fails, and the programs are named on standard error.
set -u
here=${BASH_SOURCE[0]%/*}
[ "$here" = "${BASH_SOURCE[0]}" ] && here=.
tmp=$(mktemp -d /tmp/qvtest.XXXXXX)
. "$here/support/leftovers.sh"

# When this script is killed outright (CTest's time-out sends SIGKILL to the
# test's process tree) it cleans up nothing itself, and a program that detached
# itself is not in that tree anyway. A watcher outside the tree and the session
# (setsid -f) waits for the end of a pipe that only this script holds and then
# does the cleanup; it keeps none of the test's output open, since CTest waits
# for that to close. Its environment names no test's folder, so the cleanup of
# an outer test (one that runs tests itself) never takes it for a leftover.
exec {guard}> >(exec setsid -f env -i "PATH=$PATH" bash "$here/support/leftovers.sh" watch "$tmp" >/dev/null 2>&1)

export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tmp/run"
export TMPDIR="$tmp/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# No session bus: without an address D-Bus would take the user's (the
# variable, or $XDG_RUNTIME_DIR/bus) or start one for the display, and Qt
# would hand the tray icon to a desktop's status-notifier host there. This
# address has nothing behind it; a test that needs a bus starts its own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"
unset AT_SPI_BUS_ADDRESS
# No display of the caller's either: a terminal may keep the DISPLAY of a
# desktop that has ended, or of one the user works on, and a program of the
# test that found it would open its windows there or start the tray (a test
# without a display means no display). Tests that need one get their own
# from support/xsession.sh, which learns the caller's display from
# QV_CALLER_DISPLAY so as not to take its number.
export QV_CALLER_DISPLAY="${DISPLAY:-${QV_CALLER_DISPLAY:-}}"
unset DISPLAY WAYLAND_DISPLAY
# Test traffic goes to loopback only and never through a proxy of the machine.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# The test program: the first argument that is no wrapper script.
test_program=""
for arg in "$@"; do
  [[ $arg == *.sh ]] || { test_program=${arg##*/}; break; }
done
# In a sanitizer run (scripts/sanitize.sh) the reports of this test, and of every
# program it starts, go to a folder of its own: <test>.<this script's pid>. A
# test run inside another one keeps the outer test's folder.
if [ -n "${QV_SANITIZER_LOGS:-}" ]; then
  test_logs="$QV_SANITIZER_LOGS/$test_program.$$"
  for v in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    if [[ ${!v:-} == *@LOGDIR@* ]]; then
      mkdir -p "$test_logs"
      export "$v=${!v//@LOGDIR@/$test_logs}"
    fi
  done
fi

# A line to the watcher. Should it be gone, the write fails instead of ending
# this script (and SIGPIPE stays as it was for the test).
tell_watcher() {
  (
    trap '' PIPE
    echo "$1" >&"$guard"
  ) 2>/dev/null
}

# Interrupted or terminated: the test and all it started end with this script.
on_signal() {
  trap '' INT TERM HUP
  leftovers_end "$tmp" sweep >/dev/null
  tell_watcher done
  exit $((128 + $1))
}
trap 'on_signal 2' INT
trap 'on_signal 15' TERM
trap 'on_signal 1' HUP

# The queues there are before the test, to tell later which ones it made.
leftovers_snapshot
tell_watcher "${!leftovers_before[*]}"
# In the background, so that a signal to this script is handled at once rather
# than after the test; its standard input stays the script's own. Once a
# second meanwhile, the queues its processes hold are noted (leftovers_track),
# so that those of a process that dies on its own are known as the test's.
# The pause between is a program with an empty environment and none of the
# test's files open: no process of the test, and nothing CTest waits for.
"$@" <&0 {guard}>&- &
test_pid=$!
while :; do
  exec -c sleep 1 </dev/null >/dev/null 2>&1 {guard}>&- &
  pause_pid=$!
  ended=""
  wait -n -p ended "$test_pid" "$pause_pid"
  rc=$?
  [ "$ended" = "$test_pid" ] && break
  if [ -z "$ended" ]; then
    wait "$test_pid"
    rc=$?
    break
  fi
  leftovers_track "$tmp"
done
kill "$pause_pid" 2>/dev/null
wait "$pause_pid" 2>/dev/null

# A test that failed may have crashed: its own queues were not removed then.
sweep=""
[ $rc -ne 0 ] && sweep=sweep
leftovers_settle_ms=1000
leftovers_end "$tmp" $sweep >/dev/null
tell_watcher done
programs=$(leftovers_summary)
if [ -n "$programs" ]; then
  echo "isolated.sh: $test_program left programs running, ended now: $programs;" \
    "queues removed: ${#leftovers_removed[@]}" >&2
  [ $rc -eq 0 ] && rc=1
fi
exit $rc

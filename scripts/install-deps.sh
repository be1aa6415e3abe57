#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite needs.
# Non-interactive and idempotent: when everything is present it only checks and returns.
#
# Another package installation may hold the package manager's locks (scripts/test.sh
# and scripts/tsan.sh started together on a fresh machine, or the system's own
# updates): then this script waits, QV_APT_LOCK_WAIT seconds at most (default
# 900), and says so, instead of failing at once. apt-get waits for dpkg's locks
# itself when given DPkg::Lock::Timeout; nothing makes it wait for the lock of
# the package lists (apt-get update) or of the download folder, so a run that
# ends on a lock is tried again until the limit. Before each try the missing
# packages are looked up again: the other installation may have brought them.
#
# QV_APT_GET and QV_DPKG_QUERY name other commands in place of apt-get and
# dpkg-query (the tests use stand-ins; no sudo is put in front of them).
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev libqt6opengl6-dev
  libboost-dev libboost-iostreams-dev libboost-filesystem-dev libboost-system-dev
  libboost-date-time-dev libboost-thread-dev
  libcrypto++-dev libx11-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  openssl curl procps psmisc
  xvfb xauth openbox icewm trayer xdotool x11-utils x11-xserver-utils imagemagick fonts-dejavu-core
  # xfwm4 does not start without its settings service (xfconfd, in xfconf,
  # which the package does not pull in), reached over a D-Bus session bus.
  xfwm4 xfconf
  dbus-daemon
  clang-14 libclang-rt-14-dev
)

DPKG_QUERY=${QV_DPKG_QUERY:-dpkg-query}
APT_GET=${QV_APT_GET:-apt-get}
LOCK_WAIT=${QV_APT_LOCK_WAIT:-900}
RETRY_EVERY=5

missing=()
find_missing() {
  missing=()
  local p
  for p in "${PACKAGES[@]}"; do
    if ! $DPKG_QUERY -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
}

find_missing
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ -z "${QV_APT_GET:-}" ] && [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

errors=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
trap 'rm -f "$errors"' EXIT
started=$SECONDS

# Runs apt-get with what is left of the wait as dpkg's lock timeout. Its errors
# still reach the terminal; they are kept to tell a held lock from a real
# failure. Ends 0 on success, 75 when a lock was held, else apt-get's status.
apt_step() {
  local left=$((LOCK_WAIT - (SECONDS - started)))
  [ $left -lt 0 ] && left=0
  local rc
  # In English whatever the user's language, so a held lock is recognised.
  { $SUDO env LC_ALL=C $APT_GET -o DPkg::Lock::Timeout="$left" "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2; rc=${PIPESTATUS[0]}; } 3>&1
  if [ $rc -ne 0 ] && grep -q -E "Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock" "$errors"; then
    return 75
  fi
  return $rc
}

echo "install-deps: installing ${missing[*]}"
echo "install-deps: if another package installation holds the package manager's lock, this waits for it (${LOCK_WAIT} s at most)"
while :; do
  rc=0
  apt_step update -qq && apt_step install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || rc=$?
  [ $rc -eq 0 ] && exit 0
  if [ $rc -ne 75 ]; then
    echo "install-deps: apt-get failed (exit status $rc)" >&2
    exit $rc
  fi
  waited=$((SECONDS - started))
  if [ $waited -ge "$LOCK_WAIT" ]; then
    echo "install-deps: gave up after waiting ${waited} s for the package manager's lock, held by another package installation" >&2
    exit 1
  fi
  echo "install-deps: another package installation holds the package manager's lock; waiting (${waited} s of ${LOCK_WAIT} s so far)" >&2
  sleep $((RETRY_EVERY < LOCK_WAIT - waited ? RETRY_EVERY : LOCK_WAIT - waited))
  find_missing
  if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: the other installation brought every package needed"
    exit 0
  fi
done

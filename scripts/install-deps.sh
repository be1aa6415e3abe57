#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite needs.
# Non-interactive and idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev libqt6opengl6-dev
  libboost-dev libboost-iostreams-dev libboost-filesystem-dev libboost-system-dev
  libboost-date-time-dev libboost-thread-dev
  libcrypto++-dev libx11-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  openssl curl procps psmisc
  xvfb xauth openbox trayer xdotool x11-utils x11-xserver-utils imagemagick fonts-dejavu-core
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

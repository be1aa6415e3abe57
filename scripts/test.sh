#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh
jobs=$(nproc)
cd "$BUILD_DIR"
ctest --output-on-failure -j "$jobs" "$@"

#!/usr/bin/env bash
# Builds Velkorin and runs every test.
#   BUILD_DIR   build directory (default: build)
#   CMAKE_ARGS  extra CMake arguments, e.g. -DVELKORIN_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=$(nproc)
# shellcheck disable=SC2086
cmake -S . -B "$build" ${CMAKE_ARGS:-}
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null

#!/usr/bin/env bash
# Builds Velkorin and runs every test. Prints what it is doing and ctest's
# summary; the whole output of the build and of ctest goes to logs in the
# build directory, and each failing test's output to a log of its own there.
#   BUILD_DIR   build directory (default: build)
#   CMAKE_ARGS  extra CMake arguments, e.g. -DVELKORIN_SANITIZE=ON
#   CI          when true, a failing test's output is printed too
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
jobs=$(nproc)
mkdir -p "$build"
build_log=$build/build.log
test_log=$build/test.log
results=$build/test-results.xml

echo "Building in $build (log: $build_log)"
# shellcheck disable=SC2086
if ! { cmake -S . -B "$build" ${CMAKE_ARGS:-} &&
       cmake --build "$build" -j"$jobs"; } >"$build_log" 2>&1; then
  tail -n 40 "$build_log" >&2
  echo "The build failed: its last lines are above, all of it in $build_log" >&2
  exit 1
fi

echo "Running the tests (log: $test_log)"
rm -f "$results"
status=0
ctest --test-dir "$build" -j"$jobs" --output-on-failure \
      --output-junit "$results" </dev/null >"$test_log" 2>&1 || status=$?
python3 tools/test_report.py "$results" "$build/test-logs" || status=1
if ! grep -E '^[0-9]+% tests passed|^Total Test time' "$test_log"; then
  tail -n 20 "$test_log" >&2
  echo "ctest did not finish: see $test_log" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"

#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while.
#   FUZZ_SECONDS  time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELKORIN_FUZZ=ON \
  -DVELKORIN_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
targets=$(cd "$build" && cmake --build . --target help | sed -n 's/^\.\.\. \(fuzz_[a-z_]*\).*/\1/p')
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets
for target in $targets; do
  name=${target#fuzz_}
  corpus=tests/fuzz/corpus/$name
  work=$build/fuzz-work/$name
  mkdir -p "$work"
  echo "== $name: ${seconds}s"
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" "$corpus"
done

#!/usr/bin/env bash
# The archiver past the classic limits, too big for the test suite: a file of
# 4.5 GiB of incompressible bytes (so that sizes and offsets pass 4 GiB) and
# then 70,000 small files (over 65,535 entries) added to the same archive,
# which unzip -t and 7z t must then pass. Needs about 10 GiB free in WORK_DIR.
#
#   tools/zip64-check.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/velkorin-zip64}
cmake --build "$build" --target archive_bench -j6 >/dev/null
rm -rf "$work"
mkdir -p "$work/board/BIG" "$work/board/MANY" "$work/backup"
trap 'rm -rf "$work"' EXIT
echo "writing 4.5 GiB of noise and 70,000 small files ..."
head -c $((4608 * 1024 * 1024)) /dev/urandom >"$work/board/BIG/HUGE.DAT"
python3 - "$work/board/MANY" <<'PY'
import os, sys
for i in range(70000):
    with open(os.path.join(sys.argv[1], "F%07d.TXT" % i), "w") as f:
        f.write("file %d of the night\n" % i)
PY
bench="$build/bin/archive_bench"
time "$bench" "$work/board" "$work/backup" ZIP Night0wl 'C:\BIG' HUGE.DAT
time "$bench" "$work/board" "$work/backup" ZIP Night0wl 'C:\MANY' '*.TXT'
archive=$(ls "$work"/backup/*)
ls -l "$archive"
unzip -tqq -P Night0wl "$archive"
echo "unzip -t: passed"
7z t -pNight0wl "$archive" | tail -4
echo "entries: $(unzip -Z1 "$archive" | wc -l)"

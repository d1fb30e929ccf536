#!/usr/bin/env bash
# The peak memory of a nightly run whose day's archive is each of the
# hostile archives (tools/make_hostile_archives): every run must refuse it
# or take it, and stay under LIMIT_KIB (64 MiB by default); the sound
# archive of 1,000,000 entries under LARGE_LIMIT_KIB (256 MiB).
#
#   tools/hostile-memory.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
limit=${LIMIT_KIB:-65536}
large_limit=${LARGE_LIMIT_KIB:-262144}
cmake --build "$build" --target velkorin make_sample_board make_hostile_archives \
  -j6 >/dev/null
work=$(mktemp -d /tmp/velkorin-hostile-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bin/make_hostile_archives" "$work/archives"
worst=0
status=0
printf '%-40s %8s %6s\n' archive "peak KiB" exit
for archive in "$work"/archives/*; do
  board="$work/board"
  rm -rf "$board"
  "$build/bin/make_sample_board" "$board" >/dev/null
  cp "$archive" "$board/BACKUP/03-07-RA.BAK"
  set +e
  peak=$(cd "$board" &&
    VELKORIN_DRIVES="C=$board" FAKETIME="@2027-03-07 02:00:01" \
    LD_PRELOAD=/usr/\$LIB/faketime/libfaketime.so.1 \
    /usr/bin/time -f %M -o "$work/peak" "$OLDPWD/$build/bin/velkorin" \
      </dev/null >/dev/null 2>&1; echo "$? $(tail -n 1 "$work/peak")")
  set -e
  code=${peak%% *}
  kib=${peak##* }
  printf '%-40s %8s %6s\n' "$(basename "$archive")" "$kib" "$code"
  if [ "$kib" -gt "$worst" ]; then worst=$kib; fi
  case $archive in
    *-many_entries) cap=$large_limit ;;
    *) cap=$limit ;;
  esac
  if [ "$kib" -gt "$cap" ]; then status=1; fi
done
echo "worst peak: $worst KiB (limit $limit KiB, $large_limit KiB for" \
  "1,000,000 entries)"
exit $status

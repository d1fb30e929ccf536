#!/usr/bin/env bash
# Builds velkorin, makes the sample board and runs one nightly backup of it:
# shows the summary screen, the activity log and the archive's contents.
#   BUILD_DIR  build directory (default: build)
#   DEMO_DIR   where the sample board is made, afresh (default: out/sample-board)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${BUILD_DIR:-build}
demo=${DEMO_DIR:-out/sample-board}
case $build in /*) ;; *) build=$top/$build ;; esac
case $demo in /*) ;; *) demo=$top/$demo ;; esac

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target velkorin make_sample_board >/dev/null

rm -rf "$demo"
mkdir -p "$demo"
"$build/bin/make_sample_board" "$demo"

# The board is drive C:; velkorin starts where VELKORIN.CFG lies. With its
# output going to a pipe it prints its final screen when it ends.
cd "$demo"
drives="C=$demo"
status=0
VELKORIN_DRIVES="$drives" "$build/bin/velkorin" </dev/null | cat || status=$?

echo "--- activity log (C:\\RA\\VELKORIN.LOG) ---"
tr -d '\r' <RA/VELKORIN.LOG
shopt -s nullglob
archives=(BACKUP/*-RA.BAK)
for archive in "${archives[@]}"; do
  echo "--- archive $demo/$archive (password Nightly1) ---"
  unzip -l "$archive"
done

echo "--- how to run it again by hand ---"
echo "# The sample board is drive C: at $demo; its configuration is"
echo "# $demo/VELKORIN.CFG. The drive map was VELKORIN_DRIVES=$drives."
if [ ${#archives[@]} -eq 0 ]; then
  echo "# No archive was made: see row 1 of the screen and the log above."
else
  echo "# The archive written: $demo/${archives[0]} (password Nightly1);"
  echo "# restore from it with: unzip -P Nightly1 $demo/${archives[0]}"
fi
echo "# The run ended with exit status $status. Pasted into a shell, these"
echo "# lines run it again:"
printf 'cd %q\n' "$demo"
printf 'VELKORIN_DRIVES=%q %q </dev/null; echo "exit status $?"\n' \
  "$drives" "$build/bin/velkorin"
exit "$status"

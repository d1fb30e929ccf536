#!/usr/bin/env bash
# Times the archive adds of one nightly backup run on a bench board:
#   ours-zip     our PKZIP, through AddToArchive and the interpreter
#   info-zip     Info-ZIP `zip -9 -P`, one call per file or wildcard
#   ours-arj     the ARJ bridge, through AddToArchive and the interpreter
#   arj-alone    `arj a -jm -g`, one call per file or wildcard
# each on all cores and on two (taskset -c 0,1), with wall time, CPU time,
# peak memory and archive size, and the ratios.
#
#   [REPEAT=n] tools/bench/run.sh [BUILD_DIR] [WORK_DIR]
#
# With REPEAT the contenders take turns n times and each one's fastest run
# counts, which evens out a machine that is busy with other work.
# BUILD_DIR holds bin/archive_bench (default: build); WORK_DIR gets the
# board (made once, by make_bench_board.py) and the archives (default:
# /tmp/velkorin-bench).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-/tmp/velkorin-bench}
bench=$build/bin/archive_bench
password=Night0wl
repeat=${REPEAT:-1}
board=$work/board
out=$work/out
archive=$out/03-14-RA.BAK

for tool in /usr/bin/time zip unzip arj python3 taskset; do
  command -v "$tool" >/dev/null ||
    { echo "run.sh needs $tool (apt-get install time zip unzip arj)"; exit 1; }
done
[ -x "$bench" ] || { echo "build archive_bench first: $bench"; exit 1; }
mkdir -p "$work"
if [ ! -f "$board/RA/MSGBASE/MSGTXT.BBS" ]; then
  echo "Writing the bench board to $board ..."
  python3 "$here/make_bench_board.py" "$board"
fi

# The adds of a run as shell commands for the archivers alone: the same
# files in the same order, one call each, bare names.
system="CONFIG.RA FILES.RA FGROUPS.RA MESSAGES.RA MGROUPS.RA PROTOCOL.RA
        MODEM.RA LANGUAGE.RA LIMITS.RA EVENTS.RA"
users="USERSIDX.BBS USERS.BBS USERSXI.BBS"
messages="MSGIDX.BBS MSGINFO.BBS MSGTOIDX.BBS NETMAIL.BBS MSGTXT.BBS
          MSGHDR.BBS LASTREAD.BBS"
write_script() {  # NAME COMMAND-BEFORE-FILES COMMAND-AFTER-FILES
  {
    echo "set -e"
    echo "cd '$board/RA'"
    for f in $system $users; do echo "$2 $f $3"; done
    echo "cd MSGBASE"
    for f in $messages; do echo "$2 $f $3"; done
    echo "cd ../FDB"
    for w in 'IDX/*.IDX' 'HDR/*.HDR' 'TXT/*.TXT'; do echo "$2 $w $3"; done
  } >"$work/$1.sh"
}
write_script info-zip "zip -9 -q -j -P $password '$archive'" ""
write_script arj-alone "arj a '$archive'" "-jm -g$password -e -2d -i -y >/dev/null"

declare -A wall cpu rss size
measure() {  # LABEL CPUS COMMAND...
  local label=$1 cpus=$2
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  local pin=()
  [ "$cpus" = all ] || pin=(taskset -c "$cpus")
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${pin[@]}" "$@" \
    >"$work/$label.log" 2>&1
  read -r w u s m <"$work/time.txt"
  case $label in
    ours-*) grep -q "exit codes:\( 0\)*\$" "$work/$label.log" ||
              { echo "$label: an add failed"; cat "$work/$label.log"; exit 1; } ;;
  esac
  case $label in
    *-zip) unzip -tqq -P "$password" "$archive" >/dev/null ||
             { echo "$label: unzip -t failed"; exit 1; } ;;
    *) arj t "$archive" "-g$password" >/dev/null ||
         { echo "$label: arj t failed"; exit 1; } ;;
  esac
  if [ -n "${wall[$label,$cpus]:-}" ] &&
     awk "BEGIN { exit !($w >= ${wall[$label,$cpus]}) }"; then
    return  # an earlier turn was faster
  fi
  wall[$label,$cpus]=$w
  cpu[$label,$cpus]=$(awk "BEGIN { printf \"%.2f\", $u + $s }")
  rss[$label,$cpus]=$((m / 1024))
  size[$label,$cpus]=$(stat -c %s "$archive")
}

# The board in the page cache for every contender alike.
cat "$board"/RA/* "$board"/RA/MSGBASE/* "$board"/RA/FDB/*/* >/dev/null 2>&1 ||
  true

cores=$(nproc)
for cpus in all 0,1; do
  for ((turn = 1; turn <= repeat; turn++)); do
    measure ours-zip "$cpus" "$bench" "$board" "$out" ZIP "$password"
    measure info-zip "$cpus" bash "$work/info-zip.sh"
    measure ours-arj "$cpus" "$bench" "$board" "$out" ARJ "$password"
    measure arj-alone "$cpus" bash "$work/arj-alone.sh"
  done
done

echo
echo "nproc: $cores   board: $(du -sh "$board" | cut -f1)   turns: $repeat" \
     "  adds: 23" \
     "(10 system, 3 user base, 7 message base, 3 file database wildcards)"
for cpus in all 0,1; do
  echo
  [ "$cpus" = all ] && echo "All $cores cores:" || echo "Two cores (taskset -c 0,1):"
  printf "  %-10s %9s %9s %10s %12s\n" "" "wall s" "CPU s" "peak MiB" \
         "archive B"
  for label in ours-zip info-zip ours-arj arj-alone; do
    printf "  %-10s %9s %9s %10s %12s\n" "$label" "${wall[$label,$cpus]}" \
           "${cpu[$label,$cpus]}" "${rss[$label,$cpus]}" \
           "${size[$label,$cpus]}"
  done
  awk -v zw="${wall[info-zip,$cpus]}" -v ow="${wall[ours-zip,$cpus]}" \
      -v zs="${size[info-zip,$cpus]}" -v os="${size[ours-zip,$cpus]}" \
      -v aw="${wall[arj-alone,$cpus]}" -v bw="${wall[ours-arj,$cpus]}" \
      'BEGIN {
         printf "  ours-zip is %.2fx faster than info-zip (wall), archive %.5f of its size (%+d B)\n",
                zw / ow, os / zs, os - zs
         printf "  ours-arj takes %.3fx the wall time of arj alone\n", bw / aw
       }'
done

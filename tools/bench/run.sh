#!/usr/bin/env bash
# Times our PKZIP against Info-ZIP `zip -9 -P` (the same adds, one call per
# file or wildcard, as a backup run makes them), against `pigz -9` over the
# same bytes (one stream, no archive) and against the floor (deflate_floor:
# the same bytes deflated by libdeflate at level 9 in 1 MiB pieces on the
# cores given, no archive), in seven cases:
#   realistic    the 23 adds of a nightly run on a board whose message base
#                is 16 MB (10 system files, 3 of the user base, 7 of the
#                message base, 3 file-database wildcards)
#   board80      the same adds on a board with an 80 MB message base
#   filedb       one wildcard add of 2,000 small files and three 50 MB files
#   small20000   one wildcard add of 20,000 small files
#   small3adds   three wildcard adds (one stage) of 20,000 files of real
#                material in all, about 6 KB each (manual pages,
#                changelogs, slices of libraries of this machine)
#   entry256     one add of one 256 MiB file (message text)
#   second-run   the realistic adds into a day's archive that already holds
#                256 MiB
#   large50      one add of one 50 MB message text
# each on every core, on two (taskset -c 0,1) and on one (taskset -c 0),
# with wall time, CPU time, peak memory and archive size, and the ratios.
# Ours runs three times: as it is (each new archive read back before it
# takes its name), as ours-off with VELKORIN_READ_BACK=0, to show what the
# read-back costs, and as ours-nocarry with VELKORIN_READ_BACK=no-carried
# (all of it but the compare of the entries copied from the old archive),
# to show what that compare costs; and as ours-aes with
# VELKORIN_ENCRYPTION=aes256 (tested with 7z), to show what AES-256 costs
# beside PKZIP 2.0's encryption.
# On every core, ours and zip also run under load (ours-load, zip-load): the
# benchmark starts one busy loop per core, at nice 0 and not pinned, for the
# two of them and stops them after. LOAD=0 leaves that out.
# With ARJ=1 the realistic case also times the ARJ bridge against `arj` alone.
#
#   [REPEAT=n] [CASES="realistic filedb"] [CPUS="all 0,1 0"] [ARJ=1] [LOAD=0] \
#     tools/bench/run.sh [BUILD_DIR] [WORK_DIR]
#
# With REPEAT the contenders take turns n times and each one's fastest run
# counts, which evens out a machine that is busy with other work.
# BUILD_DIR holds bin/archive_bench (default: build); WORK_DIR gets the
# boards (made once, by make_bench_board.py) and the archives (default:
# /tmp/velkorin-bench).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-/tmp/velkorin-bench}
bench=$build/bin/archive_bench
floor=$build/bin/deflate_floor
password=Night0wl
repeat=${REPEAT:-1}
cases=${CASES:-realistic board80 filedb small20000 small3adds entry256 second-run large50}
cpu_sets=${CPUS:-all 0,1 0}
out=$work/out
archive=$out/03-14-RA.BAK

for tool in /usr/bin/time zip unzip 7z pigz python3 taskset; do
  command -v "$tool" >/dev/null || {
    echo "run.sh needs $tool (tools/install-deps.sh installs it)"
    exit 1
  }
done
[ "${ARJ:-0}" = 1 ] && { command -v arj >/dev/null || {
  echo "run.sh needs arj"
  exit 1
}; }
[ -x "$bench" ] && [ -x "$floor" ] || {
  echo "build archive_bench and deflate_floor first: $bench"
  exit 1
}
mkdir -p "$work"

make_board() {  # DIR ARGS...
  local dir=$1
  shift
  [ -f "$dir/.complete" ] && return
  echo "Writing $dir ..."
  rm -rf "$dir"
  python3 "$here/make_bench_board.py" "$dir" "$@"
  touch "$dir/.complete"
}

# The files of a nightly run's adds, in their order, and those adds as
# shell commands for the archivers alone: one call each, bare names.
system="CONFIG.RA FILES.RA FGROUPS.RA MESSAGES.RA MGROUPS.RA PROTOCOL.RA
        MODEM.RA LANGUAGE.RA LIMITS.RA EVENTS.RA"
users="USERSIDX.BBS USERS.BBS USERSXI.BBS"
messages="MSGIDX.BBS MSGINFO.BBS MSGTOIDX.BBS NETMAIL.BBS MSGTXT.BBS
          MSGHDR.BBS LASTREAD.BBS"
nightly_script() {  # BOARD COMMAND-BEFORE-FILES COMMAND-AFTER-FILES
  echo "set -e"
  echo "cd '$1/RA'"
  for f in $system $users; do echo "$2 $f $3"; done
  echo "cd MSGBASE"
  for f in $messages; do echo "$2 $f $3"; done
  echo "cd ../FDB"
  for w in 'IDX/*.IDX' 'HDR/*.HDR' 'TXT/*.TXT'; do echo "$2 $w $3"; done
}
nightly_files() {  # BOARD
  local f
  for f in $system $users; do echo "$1/RA/$f"; done
  for f in $messages; do echo "$1/RA/MSGBASE/$f"; done
  for f in "$1"/RA/FDB/IDX/*.IDX "$1"/RA/FDB/HDR/*.HDR "$1"/RA/FDB/TXT/*.TXT; do
    echo "$f"
  done
}
wildcard_script() {  # DIR
  echo "set -e"
  echo "cd '$1'"
  echo "zip -9 -q -j -P $password '$archive' *"
}

# Per case: the board, our adds, zip's script, the files for pigz, and the
# archive a run starts from (none: a new one).
declare -A case_board case_ours case_start
setup_case() {  # CASE
  local c=$1 board
  case $c in
    realistic | board80 | second-run)
      board=$work/board16
      [ "$c" = board80 ] && board=$work/board80
      make_board "$board" --message-mb "$([ "$c" = board80 ] && echo 80 || echo 16)"
      nightly_script "$board" "zip -9 -q -j -P $password '$archive'" "" \
        >"$work/$c.zip.sh"
      nightly_files "$board" >"$work/$c.files"
      case_ours[$c]=""
      [ "${ARJ:-0}" = 1 ] && [ "$c" = realistic ] &&
        nightly_script "$board" "arj a '$archive'" \
          "-jm -g$password -e -2d -i -y >/dev/null" >"$work/$c.arj.sh"
      ;;
    filedb | small20000 | large50 | entry256)
      board=$work/$c
      if [ "$c" = filedb ]; then
        make_board "$board" --files 2000 3 --large-mb 50
      elif [ "$c" = large50 ]; then
        make_board "$board" --files 0 1 --large-mb 50
      elif [ "$c" = small20000 ]; then
        make_board "$board" --files 20000 0
      elif [ ! -f "$board/.complete" ]; then
        make_board "$board" --files 0 1 --large-mb 270
        truncate -s 256M "$board/FILES/BIG00001.BBS"
        mv "$board/FILES/BIG00001.BBS" "$board/FILES/ENTRY256.BBS"
      fi
      wildcard_script "$board/FILES" >"$work/$c.zip.sh"
      ls -1 "$board"/FILES/* >"$work/$c.files"
      case_ours[$c]=wildcard
      ;;
    small3adds)
      board=$work/$c
      make_board "$board" --real-files 20000
      {
        echo "set -e"
        echo "cd '$board/FDB'"
        for d in IDX HDR TXT; do
          echo "zip -9 -q -j -P $password '$archive' $d/*"
        done
      } >"$work/$c.zip.sh"
      ls -1 "$board"/FDB/IDX/* "$board"/FDB/HDR/* "$board"/FDB/TXT/* \
        >"$work/$c.files"
      case_ours[$c]=three
      ;;
    *)
      echo "unknown case: $c"
      exit 1
      ;;
  esac
  case_board[$c]=$board
  case_start[$c]=""
  if [ "$c" = second-run ]; then
    local held=$work/held256
    if [ ! -f "$held/03-14-RA.BAK" ]; then
      echo "Writing the 256 MiB archive a second run starts from ..."
      rm -rf "$held"
      mkdir -p "$held/files"
      for i in 1 2 3 4 5 6 7 8; do
        head -c $((32 << 20)) /dev/urandom >"$held/files/HELD$i.DAT"
      done
      (cd "$held/files" && zip -0 -q -j "$held/03-14-RA.BAK" HELD*.DAT)
      rm -rf "$held/files"
    fi
    case_start[$c]=$held/03-14-RA.BAK
  fi
}

declare -A wall cpu rss size
measure() {  # CASE LABEL CPUS COMMAND...
  local c=$1 label=$2 cpus=$3
  shift 3
  rm -rf "$out"
  mkdir -p "$out"
  [ -n "${case_start[$c]}" ] && [ "$label" != pigz ] &&
    cp "${case_start[$c]}" "$archive"
  local pin=()
  [ "$cpus" = all ] || pin=(taskset -c "$cpus")
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${pin[@]}" "$@" \
    >"$work/$label.log" 2>&1 || {
    echo "$c $label: failed"
    cat "$work/$label.log"
    exit 1
  }
  read -r w u s m <"$work/time.txt"
  case $label in
    ours*) grep -q "exit codes:\( 0\)*\$" "$work/$label.log" || {
      echo "$c $label: an add failed"
      cat "$work/$label.log"
      exit 1
    } ;;
  esac
  case $label in
    ours | ours-off | ours-nocarry | ours-load | zip | zip-load) unzip -tqq -P "$password" "$archive" >/dev/null || {
      echo "$c $label: unzip -t failed"
      exit 1
    } ;;
    ours-aes) 7z t -p"$password" "$archive" </dev/null >/dev/null || {
      echo "$c $label: 7z t failed"
      exit 1
    } ;;
    ours-arj | arj) arj t "$archive" "-g$password" >/dev/null || {
      echo "$c $label: arj t failed"
      exit 1
    } ;;
  esac
  local key=$c,$label,$cpus
  if [ -n "${wall[$key]:-}" ] &&
    awk "BEGIN { exit !($w >= ${wall[$key]}) }"; then
    return  # an earlier turn was faster
  fi
  wall[$key]=$w
  cpu[$key]=$(awk "BEGIN { printf \"%.2f\", $u + $s }")
  rss[$key]=$(awk "BEGIN { printf \"%.1f\", $m / 1024 }")
  size[$key]=$(stat -c %s "$archive" 2>/dev/null || echo -)
}

# One busy loop per core, at nice 0 and on any core, while the contenders
# under load run; stopped by their process ids.
busy=()
start_load() {
  local i
  for ((i = 0; i < $(nproc); i++)); do
    nice -n 0 bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
stop_load() {
  [ ${#busy[@]} -gt 0 ] || return 0
  kill "${busy[@]}" 2>/dev/null || true
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
}
trap stop_load EXIT

cpu_count() {  # CPUS
  if [ "$1" = all ]; then nproc; else echo "$1" | tr , '\n' | wc -l; fi
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for c in $cases; do
  setup_case "$c"
  board=${case_board[$c]}
  # The files in the page cache for every contender alike.
  xargs -d '\n' cat <"$work/$c.files" >/dev/null
  for cpus in $cpu_sets; do
    threads=$(cpu_count "$cpus")
    for ((turn = 1; turn <= repeat; turn++)); do
      ours_adds=()
      case ${case_ours[$c]} in
        wildcard) ours_adds=('C:\FILES' '*.*') ;;
        three) ours_adds=('C:\FDB' 'IDX\*.*' 'C:\FDB' 'HDR\*.*' 'C:\FDB'
          'TXT\*.*') ;;
      esac
      measure "$c" ours "$cpus" "$bench" "$board" "$out" ZIP "$password" \
        "${ours_adds[@]}"
      measure "$c" ours-off "$cpus" env VELKORIN_READ_BACK=0 "$bench" \
        "$board" "$out" ZIP "$password" "${ours_adds[@]}"
      measure "$c" ours-nocarry "$cpus" env VELKORIN_READ_BACK=no-carried \
        "$bench" "$board" "$out" ZIP "$password" "${ours_adds[@]}"
      measure "$c" ours-aes "$cpus" env VELKORIN_ENCRYPTION=aes256 "$bench" \
        "$board" "$out" ZIP "$password" "${ours_adds[@]}"
      measure "$c" zip "$cpus" bash "$work/$c.zip.sh"
      measure "$c" pigz "$cpus" bash -c \
        "xargs -d '\n' cat <'$work/$c.files' | pigz -9 -p $threads >'$archive'"
      measure "$c" floor "$cpus" bash -c "'$floor' <'$work/$c.files'"
      if [ "$cpus" = all ] && [ "${LOAD:-1}" = 1 ]; then
        start_load
        measure "$c" ours-load "$cpus" "$bench" "$board" "$out" ZIP \
          "$password" "${ours_adds[@]}"
        measure "$c" zip-load "$cpus" bash "$work/$c.zip.sh"
        stop_load
      fi
      if [ -f "$work/$c.arj.sh" ] && [ "${ARJ:-0}" = 1 ]; then
        measure "$c" ours-arj "$cpus" "$bench" "$board" "$out" ARJ "$password"
        measure "$c" arj "$cpus" bash "$work/$c.arj.sh"
      fi
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "nproc: $(nproc)   turns: $repeat   load average before: $load_before," \
  "after: $load_after"
for c in $cases; do
  for cpus in $cpu_sets; do
    echo
    echo "$c, $(cpu_count "$cpus") core(s)$([ "$cpus" = all ] || echo " (taskset -c $cpus)"):"
    printf "  %-12s %9s %9s %10s %12s\n" "" "wall s" "CPU s" "peak MiB" \
      "archive B"
    for label in ours ours-off ours-nocarry ours-aes zip pigz floor ours-load \
      zip-load ours-arj arj; do
      [ -n "${wall[$c,$label,$cpus]:-}" ] || continue
      printf "  %-12s %9s %9s %10s %12s\n" "$label" "${wall[$c,$label,$cpus]}" \
        "${cpu[$c,$label,$cpus]}" "${rss[$c,$label,$cpus]}" \
        "${size[$c,$label,$cpus]}"
    done
    awk -v zw="${wall[$c,zip,$cpus]}" -v ow="${wall[$c,ours,$cpus]}" \
      -v pw="${wall[$c,pigz,$cpus]}" -v fw="${wall[$c,floor,$cpus]}" \
      -v zs="${size[$c,zip,$cpus]}" -v os="${size[$c,ours,$cpus]}" \
      'BEGIN {
         printf "  ours: %.2fx the speed of zip, %.2fx the wall time of pigz," \
                " %.2fx the floor'"'"'s; archive %+.3f %% of zip'"'"'s (%+d B)\n",
                zw / ow, ow / pw, ow / fw, (os / zs - 1) * 100, os - zs
       }'
    if [ -n "${wall[$c,ours-load,$cpus]:-}" ]; then
      awk -v ow="${wall[$c,ours,$cpus]}" -v lw="${wall[$c,ours-load,$cpus]}" \
        -v zl="${wall[$c,zip-load,$cpus]}" \
        'BEGIN { printf "  under load: ours %.2fx its quiet time, %.2fx the" \
                 " speed of zip under the same load\n", lw / ow, zl / lw }'
    fi
    if [ -n "${wall[$c,arj,$cpus]:-}" ]; then
      awk -v aw="${wall[$c,arj,$cpus]}" -v bw="${wall[$c,ours-arj,$cpus]}" \
        'BEGIN { printf "  ours-arj: %.3fx the wall time of arj alone\n", bw / aw }'
    fi
  done
done

echo
echo "What the read-back costs (ours' wall time over ours-off's), and of it"
echo "the compare of the carried entries (ours' wall time less ours-nocarry's,"
echo "in seconds and over ours-off's):"
printf "  %-10s %5s %9s %9s %10s %10s %10s\n" case cores "on s" "off s" \
  "on / off" "carried s" "carried %"
for c in $cases; do
  for cpus in $cpu_sets; do
    awk -v c="$c" -v n="$(cpu_count "$cpus")" \
      -v on="${wall[$c,ours,$cpus]}" -v off="${wall[$c,ours-off,$cpus]}" \
      -v nocarry="${wall[$c,ours-nocarry,$cpus]}" \
      'BEGIN { printf "  %-10s %5d %9s %9s %9.1f %% %10.2f %9.1f %%\n", c, n,
               on, off, (off > 0 ? on / off * 100 : 0), on - nocarry,
               (off > 0 ? (on - nocarry) / off * 100 : 0) }'
  done
done

echo
echo "What AES-256 costs (ours-aes' wall and CPU time over ours', which has"
echo "PKZIP 2.0's encryption):"
printf "  %-10s %5s %9s %9s %10s %10s\n" case cores "ours s" "aes s" \
  "wall" "CPU"
for c in $cases; do
  for cpus in $cpu_sets; do
    awk -v c="$c" -v n="$(cpu_count "$cpus")" \
      -v on="${wall[$c,ours,$cpus]}" -v aes="${wall[$c,ours-aes,$cpus]}" \
      -v con="${cpu[$c,ours,$cpus]}" -v caes="${cpu[$c,ours-aes,$cpus]}" \
      'BEGIN { printf "  %-10s %5d %9s %9s %+9.1f %% %+9.1f %%\n", c, n, on,
               aes, (on > 0 ? (aes / on - 1) * 100 : 0),
               (con > 0 ? (caes / con - 1) * 100 : 0) }'
  done
done

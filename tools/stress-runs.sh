#!/usr/bin/env bash
# Runs side by side and runs cut short, again and again, on sample boards:
#   - pairs of backup runs started together, and backup runs beside a
#     clean-up: the day's archive holds every entry, and nothing but
#     archives is left in the backup directory;
#   - runs killed with SIGKILL or SIGTERM at moments drawn from a fixed
#     seed, for ZIP and for ARJ: after the next run nothing but archives
#     remains, no arj outlives its run, and SIGTERM leaves its error line
#     (128 + 15 in the log, on standard error and as the exit status);
#   - a scanner that leaves a child holding its output, and a FIFO where a
#     file is meant: each run ends on its own, with its failure.
#
#   BUILD_DIR  the build with bin/velkorin and bin/make_sample_board
#              (default: build)
#   PAIRS      pairs of runs, and runs beside a clean-up (default: 50)
#   KILLS      runs cut short per archiver and signal (default: 20)
#   SEED       the seed of the kill moments (default: 20270307)
#
# Prints a line per part and ends with 0 when every check held, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bin=$(cd "$build/bin" && pwd)
pairs=${PAIRS:-50}
kills=${KILLS:-20}
RANDOM=${SEED:-20270307}
password=Nightly1

work=$(mktemp -d /tmp/velkorin-stress-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The ARJ bridge runs the arj fixed at build time, whatever the PATH holds:
# an arj that outlives a run is one that was not there before it.
arj_processes() { pgrep -x arj | sort; }
mkdir -p "$work/bin"
export PATH="$work/bin:$PATH"
export VELKORIN_LOCK_WAIT=300

today=$(date +%m-%d)
archive="$today-RA.BAK"
month=$(date +%m)
last_month=$(printf '%02d' $(((10#$month + 10) % 12 + 1)))

# A sample board in $1 with format $2, a scanner that finds nothing and a
# message base large enough for a run to take a while.
make_board() {
  local dir=$1 format=$2
  "$bin/make_sample_board" "$dir" --format "$format" --password "$password" \
    --scanner TRUE >/dev/null || return 1
  head -c 6000000 /dev/urandom | base64 >"$dir/RA/MSGS/MSGTXT.BBS"
}

velkorin() {  # board, then arguments
  local dir=$1
  shift
  env -C "$dir" VELKORIN_DRIVES="C=$dir" "$bin/velkorin" "$@" \
    </dev/null >/dev/null 2>>"$dir.stderr"
}

# The same in the background, its pid (velkorin's own) in $started.
start_velkorin() {
  local dir=$1
  shift
  env -C "$dir" VELKORIN_DRIVES="C=$dir" "$bin/velkorin" "$@" \
    </dev/null >/dev/null 2>>"$dir.stderr" &
  started=$!
}

entries() {  # the entry names of an archive, sorted
  local format=$1 file=$2
  if [ "$format" = ZIP ]; then
    unzip -Z1 "$file" 2>/dev/null | sort
  else
    arj l "$file" 2>/dev/null | awk '/^-----/ {n++; next} n == 1 {print $1}' |
      sort
  fi
}

readable() {
  local format=$1 file=$2
  if [ "$format" = ZIP ]; then
    unzip -tqq -P "$password" "$file" >/dev/null 2>&1
  else
    arj t -g"$password" "$file" >/dev/null 2>&1
  fi
}

# Only archives in the backup directory, only the board's own in the start
# directory.
only_archives() {
  local dir=$1 when=$2 name
  for name in $(ls -A "$dir/BACKUP"); do
    [[ $name =~ ^[0-9][0-9]-[0-9][0-9]-RA\.BAK$ ]] ||
      fail "$when: $name left in the backup directory"
  done
  for name in $(ls -A "$dir"); do
    case $name in RA | BACKUP | VELKORIN.CFG) ;;
    *) fail "$when: $name left in the start directory" ;;
    esac
  done
}

for format in ZIP ARJ; do
  dir="$work/pairs-$format"
  make_board "$dir" "$format" || {
    fail "cannot make a board"
    continue
  }
  velkorin "$dir" || fail "$format: the first run failed"
  expected=$(entries "$format" "$dir/BACKUP/$archive")
  [ -n "$expected" ] || fail "$format: the first run archived nothing"
  rounds=$pairs
  [ "$format" = ARJ ] && rounds=$((pairs / 5 + 1))
  start=$SECONDS
  for ((i = 0; i < rounds; i++)); do
    rm -f "$dir/BACKUP/$archive"
    echo "round $i" >>"$dir/RA/CONFIG.RA"
    start_velkorin "$dir"
    first=$started
    start_velkorin "$dir"
    second=$started
    wait $first || fail "$format pair $i: a run ended with $?"
    wait $second || fail "$format pair $i: a run ended with $?"
    [ "$(entries "$format" "$dir/BACKUP/$archive")" = "$expected" ] ||
      fail "$format pair $i: the day's archive lost entries"
    only_archives "$dir" "$format pair $i"
  done
  echo "pairs of runs, $format: $rounds in $((SECONDS - start)) s"
done

dir="$work/clean"
make_board "$dir" ZIP
velkorin "$dir"
expected=$(entries ZIP "$dir/BACKUP/$archive")
start=$SECONDS
for ((i = 0; i < pairs; i++)); do
  rm -f "$dir/BACKUP/$archive"
  for day in 27 28; do echo old >"$dir/BACKUP/$last_month-$day-RA.BAK"; done
  for day in 01 02; do
    [ "$month-$day" = "$today" ] || echo kept >"$dir/BACKUP/$month-$day-RA.BAK"
  done
  start_velkorin "$dir"
  run=$started
  start_velkorin "$dir" CLEAN
  clean=$started
  wait $run || fail "beside CLEAN $i: the run ended with $?"
  wait $clean || fail "beside CLEAN $i: the clean-up ended with $?"
  [ "$(entries ZIP "$dir/BACKUP/$archive")" = "$expected" ] ||
    fail "beside CLEAN $i: the day's archive lost entries"
  for day in 01 02; do
    [ "$month-$day" = "$today" ] || [ -f "$dir/BACKUP/$month-$day-RA.BAK" ] ||
      fail "beside CLEAN $i: $month-$day-RA.BAK is gone"
  done
  only_archives "$dir" "beside CLEAN $i"
done
echo "runs beside CLEAN: $pairs in $((SECONDS - start)) s"

for format in ZIP ARJ; do
  for signal in KILL TERM; do
    dir="$work/kill-$format-$signal"
    make_board "$dir" "$format"
    velkorin "$dir"
    begun=$(date +%s%N)
    velkorin "$dir"
    length=$((($(date +%s%N) - begun) / 1000000))  # ms of one run
    [ $length -gt 0 ] || length=1
    ended_by_signal=0
    for ((i = 0; i < kills; i++)); do
      echo "kill $i" >>"$dir/RA/CONFIG.RA"
      arj_before=$(arj_processes)
      : >"$dir.stderr"
      lines_before=$(wc -l <"$dir/RA/VELKORIN.LOG")
      start_velkorin "$dir"
      run=$started
      # Mid-run: once it has begun (its first log line), at a moment drawn
      # from the seed.
      for ((t = 0; t < 500; t++)); do
        [ "$(wc -l <"$dir/RA/VELKORIN.LOG")" -gt "$lines_before" ] && break
        sleep 0.01
      done
      sleep "$(awk -v ms=$((RANDOM % length)) 'BEGIN {print ms / 1000}')"
      kill -s $signal $run 2>/dev/null
      wait $run
      status=$?
      if [ $signal = TERM ] && [ $status -eq 143 ]; then
        ended_by_signal=$((ended_by_signal + 1))
        tail -n +$((lines_before + 1)) "$dir/RA/VELKORIN.LOG" |
          grep -q 'Abnormal Program Termination, Error Code:  143 ' ||
          fail "$format TERM $i: no error line in the log: $(tail -n 2 "$dir/RA/VELKORIN.LOG" | tr -d "\r")"
        grep -q '^velkorin: error 143: ' "$dir.stderr" ||
          fail "$format TERM $i: no error line on standard error"
      elif [ $signal = TERM ] && [ $status -ne 0 ]; then
        fail "$format TERM $i: ended with $status"
      elif [ $signal = KILL ] && [ $status -eq 137 ]; then
        ended_by_signal=$((ended_by_signal + 1))
      fi
      for pid in $(comm -13 <(echo "$arj_before") <(arj_processes)); do
        for ((t = 0; t < 50; t++)); do
          [ -d /proc/$pid ] && [ "$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" != Z ] ||
            break
          sleep 0.1
        done
        [ -d /proc/$pid ] && [ "$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" != Z ] &&
          fail "$format $signal $i: arj $pid outlived its run"
      done
      if [ -f "$dir/BACKUP/$archive" ]; then
        readable "$format" "$dir/BACKUP/$archive" ||
          fail "$format $signal $i: the day's archive does not read"
      fi
      velkorin "$dir" || fail "$format $signal $i: the next run ended with $?"
      only_archives "$dir" "$format $signal $i"
    done
    echo "SIG$signal, $format: $kills runs, $ended_by_signal cut short" \
      "(a run takes $length ms)"
  done
done

# The hang cases end on their own.
dir="$work/hang"
make_board "$dir" ZIP
cat >"$work/bin/LEAVER" <<EOF
#!/bin/sh
sleep 300 &
echo \$! > "$work/leaver.pid"
exit 0
EOF
chmod +x "$work/bin/LEAVER"
sed -i 's/^TRUE\r$/LEAVER\r/' "$dir/VELKORIN.CFG"
(cd "$dir" && VELKORIN_DRIVES="C=$dir" timeout 60 "$bin/velkorin" \
  </dev/null >/dev/null 2>&1)
status=$?
kill "$(cat "$work/leaver.pid")" 2>/dev/null
[ $status -eq 0 ] || fail "a scanner's child held the run (status $status)"
sed -i 's/^LEAVER\r$/TRUE\r/' "$dir/VELKORIN.CFG"
rm -f "$dir/RA/CONFIG.RA" && mkfifo "$dir/RA/CONFIG.RA"
(cd "$dir" && VELKORIN_DRIVES="C=$dir" timeout 60 "$bin/velkorin" \
  </dev/null >/dev/null 2>&1)
status=$?
[ $status -eq 75 ] || fail "a FIFO as a source file ended with $status"
echo "hang cases: ended on their own"

if [ $failures -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every check held"
